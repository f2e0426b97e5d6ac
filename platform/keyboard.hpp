// The keyboard: a type-ahead buffer of keystrokes as the PC kept them, fed by
// the backend from native events, and the two ways the program reads it.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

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

// SIGHUP, SIGINT (Ctrl-C), SIGQUIT, SIGTERM and SIGPIPE request a quit
// instead of killing the program, so that it closes graphics, removes what it
// would leave behind and ends with SignalExitCode. interruptIsNormalEnd makes
// SIGINT such an end (a picture in a window). line is written to standard
// error when a signal ends the program at once (see EndAtOnceOnSignal); empty
// for none.
void InstallInterruptHandler(bool interruptIsNormalEnd, const std::string& line);

// The first signal that asked the program to end, or 0.
int EndingSignal();

// The exit code after a signal: 128 + its number, or 0 for SIGINT when that
// is a normal end.
int SignalExitCode(int signal);

// For work that looks at no keyboard (writing a file): while on, a signal
// ends the program at once, after the clean-up below and the handler's line,
// and a signal already waiting does so at the call. SIGPIPE is ignored
// meanwhile: a reader that went away is then a failed write, reported as one.
// A second signal always ends the program at once.
void EndAtOnceOnSignal(bool atOnce);

// What a signal that ends the program at once must undo first, such as
// removing a temporary file; it runs inside the signal handler, so it makes
// only async-signal-safe calls. Null for nothing.
void SetSignalCleanUp(void (*cleanUp)());

// Holds the signals that end the program off the calling thread while it
// lives, so that one arriving while a clean-up is being armed waits until
// the clean-up is complete instead of finding it half made.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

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
