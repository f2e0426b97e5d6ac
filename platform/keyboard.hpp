// The keyboard: a type-ahead buffer of keystrokes as the PC kept them, fed by
// the backend from native events, and the two ways the program reads it;
// beside it, the mouse's events for a program that asks for them.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// A keystroke as the PC delivered it: a character, or 0 and a scan code for
// keys without one (cursor keys, function keys).
struct Keystroke {
    std::uint8_t character;
    std::uint8_t scanCode;
    bool shifted = false;  // Shift was held: the PC kept that beside the buffer, a key's own state goes with it
};

// The type-ahead holds 15 keystrokes, as the PC's did; further ones are dropped.
inline constexpr int kTypeAhead = 15;

// True when a keystroke is waiting; it stays in the buffer. Also true once a
// quit was requested, so that every drawing loop ends, and while a pointer
// event the program asked for waits (SetPointerWanted).
bool KeyWaiting();

// Waits for a keystroke and returns its character; for a key without one it
// returns 0 and the key's scan code at the next call. Returns 0 at once when
// a quit was requested.
char ReadKey();

// Waits until KeyWaiting would be true, presenting the screen, without
// taking the keystroke.
void WaitForKeystroke();

// Takes the oldest waiting keystroke whole, with its Shift, without waiting;
// false when none waits.
bool TakeKeystroke(Keystroke& key);

// For the backends: a keystroke arrived (dropped when the buffer is full).
void PushKeystroke(Keystroke key);
// For the backends and the interrupt: the user wants the program to end.
void RequestQuit();
bool QuitRequested();

// True when a keystroke or a quit waits, from what the backends have handed
// over so far: unlike KeyWaiting it never looks at the event queue, so a
// backend may ask while it delivers events.
bool KeyBuffered();

// Empties the buffer and forgets a quit and a pending scan code; InitGraph
// calls it. A signal that came before is kept: it still ends the program.
void ResetKeyboard();

// How often KeyWaiting looks at the native event queue; zero looks at every
// call. The default keeps polling far below the cost of a sweep while still
// noticing a key within a few milliseconds.
void SetPollInterval(std::chrono::microseconds interval);

// The mouse, in the program's own terms: where on the picture, in frame
// buffer pixels, the backend having undone the window's scale and its
// letterbox. A pointer over the window's border or a letterbox bar is
// outside; its pixel is then the nearest one of the picture. Only a program
// that asks for them gets pointer events: without that a click does
// nothing, as on the PC this program comes from.
struct PointerEvent {
    // Layout: the window changed the overlay's layout (overlay.hpp), so
    // what lies over the picture is worth drawing anew; x and y are the
    // pointer's last place.
    enum class Kind : std::uint8_t { Press, Release, Move, Wheel, Layout };
    Kind kind;
    std::uint8_t button;  // Press and Release: 1 left, 2 middle, 3 right
    std::int8_t wheel;    // Wheel: +1 a notch away from the user, -1 towards
    bool inside;          // over the picture
    int x, y;             // the frame buffer's column and row
};

// The pointer events wait in a queue of their own beside the type-ahead;
// once the queue is full, further ones are dropped. While they are wanted,
// a waiting pointer event ends a drawing or a wait for a key as a
// keystroke does (see KeyWaiting).
inline constexpr int kPointerQueue = 64;
// Written by the program; read by PushPointerEvent. InitGraph turns it off.
void SetPointerWanted(bool wanted);
// For the backends: a pointer event arrived; dropped unless wanted.
void PushPointerEvent(const PointerEvent& event);
// Takes the oldest waiting pointer event; false when none waits.
bool TakePointerEvent(PointerEvent& event);
bool PointerWaiting();

// A save asked for beside the keys (the web page's Save PNG), for a program
// that saves pictures itself (explore): it takes the request at its next
// turn, as it would a keystroke, so that what it saves is whole sweeps with
// the recipe that counts them. Written by the program; InitGraph turns it
// off.
void SetSaveWanted(bool wanted);
// For the backends: asks for a save; false when no program takes one.
bool RequestSave();
// Whether a save was asked for since the last call.
bool TakeSaveRequest();

namespace detail {
// KeyWaiting's fast path: counts calls down and looks at the clock and the
// event queue only when the count runs out.
extern int pollCountdown;
extern bool keyPending;
bool Poll();
}  // namespace detail

inline bool KeyWaiting()
{
    if (--detail::pollCountdown > 0)
        return detail::keyPending;
    return detail::Poll();
}

}  // namespace platform
