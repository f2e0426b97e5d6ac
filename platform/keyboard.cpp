#include "platform/keyboard.hpp"

#include <algorithm>

#include "platform/graphics.hpp"
#include "platform/signals.hpp"

namespace platform {

namespace detail {
int pollCountdown = 1;
bool keyPending = false;
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

// The ring of waiting keystrokes. Written by PushKeystroke (backends), read by
// ReadKey; one slot stays free so that head == tail means empty.
Keystroke ring[kTypeAhead + 1];
int head = 0;
int tail = 0;
bool quit = false;
std::uint8_t pendingScanCode = 0;  // the second half of an extended key, held by ReadKey

std::chrono::microseconds pollInterval{2000};
constexpr int kMaxCountdown = 1 << 16;
int countdownReload = 1;
Clock::time_point lastClock;
Clock::time_point lastPump;

bool Empty()
{
    return head == tail;
}

// The pointer events a program asked for, oldest at pointerHead. Written by
// PushPointerEvent (the backends, on the program's thread) and
// TakePointerEvent, read by UpdatePending; the wish by SetPointerWanted.
PointerEvent pointerQueue[kPointerQueue];
int pointerHead = 0;
int pointerCount = 0;
bool pointerWanted = false;

// A save asked for, and whether the program takes one: written by
// RequestSave (the web backend), TakeSaveRequest and SetSaveWanted.
bool saveWanted = false;
bool saveRequested = false;

void UpdatePending()
{
    detail::keyPending = !Empty() || quit || pointerCount > 0 || saveRequested;
}

// Takes events from the backend. While a picture is drawn (no wait), the
// graphics kernel also gets its chance to show the frame; a waiting program
// shows nothing new, and the backend repaints a window that needs it by
// itself.
void Pump(Clock::time_point now, int waitMs)
{
    if (EndingSignal() != 0)
        RequestQuit();
    Backend* backend = ActiveBackend();
    if (backend == nullptr)
        return;
    backend->PumpEvents(waitMs);
    lastPump = now;
    if (waitMs == 0)
        PresentWhenDue(now);
    if (EndingSignal() != 0)
        RequestQuit();
}

}  // namespace

bool detail::Poll()
{
    const Clock::time_point now = Clock::now();
    // Aim for a look at the clock about every tenth of the poll interval:
    // calls that come quickly are counted in larger batches.
    const auto sinceClock = now - lastClock;
    lastClock = now;
    if (sinceClock < pollInterval / 10 && countdownReload < kMaxCountdown)
        countdownReload *= 2;
    else if (sinceClock > pollInterval / 2 && countdownReload > 1)
        countdownReload /= 2;
    pollCountdown = countdownReload;
    if (now - lastPump >= pollInterval)
        Pump(now, 0);
    return keyPending;
}

char ReadKey()
{
    if (pendingScanCode != 0) {
        const char code = static_cast<char>(pendingScanCode);
        pendingScanCode = 0;
        return code;
    }
    WaitForKeystroke();
    if (quit || Empty())
        return 0;
    const Keystroke key = ring[head];
    head = (head + 1) % (kTypeAhead + 1);
    UpdatePending();
    if (key.character == 0)
        pendingScanCode = key.scanCode;
    return static_cast<char>(key.character);
}

void WaitForKeystroke()
{
    PresentNow();
    Backend* backend = ActiveBackend();
    Pump(Clock::now(), 0);
    // Sleeping on the event queue with a short timeout costs nothing to speak
    // of and still notices Ctrl-C, which arrives as a signal, not an event.
    while (!detail::keyPending && backend != nullptr) {
        Pump(Clock::now(), 100);
        backend = ActiveBackend();
    }
}

void PushKeystroke(Keystroke key)
{
    const int next = (tail + 1) % (kTypeAhead + 1);
    if (next == head)
        return;
    ring[tail] = key;
    tail = next;
    UpdatePending();
}

bool TakeKeystroke(Keystroke& key)
{
    if (Empty())
        return false;
    key = ring[head];
    head = (head + 1) % (kTypeAhead + 1);
    UpdatePending();
    return true;
}

void SetPointerWanted(bool wanted)
{
    pointerWanted = wanted;
    pointerHead = pointerCount = 0;
    UpdatePending();
}

void PushPointerEvent(const PointerEvent& event)
{
    if (!pointerWanted || pointerCount == kPointerQueue)
        return;
    pointerQueue[(pointerHead + pointerCount++) % kPointerQueue] = event;
    UpdatePending();
}

bool TakePointerEvent(PointerEvent& event)
{
    if (pointerCount == 0)
        return false;
    event = pointerQueue[pointerHead];
    pointerHead = (pointerHead + 1) % kPointerQueue;
    --pointerCount;
    UpdatePending();
    return true;
}

bool PointerWaiting()
{
    return pointerCount > 0;
}

void SetSaveWanted(bool wanted)
{
    saveWanted = wanted;
    saveRequested = false;
    UpdatePending();
}

bool RequestSave()
{
    if (!saveWanted)
        return false;
    saveRequested = true;
    UpdatePending();
    return true;
}

bool TakeSaveRequest()
{
    const bool requested = saveRequested;
    saveRequested = false;
    UpdatePending();
    return requested;
}

void RequestQuit()
{
    quit = true;
    UpdatePending();
}

bool QuitRequested()
{
    return quit;
}

bool KeyBuffered()
{
    return detail::keyPending;
}

void ResetKeyboard()
{
    head = tail = 0;
    quit = EndingSignal() != 0;
    pendingScanCode = 0;
    detail::pollCountdown = 1;
    countdownReload = 1;
    lastClock = lastPump = Clock::time_point{};
    UpdatePending();
}

void SetPollInterval(std::chrono::microseconds interval)
{
    pollInterval = interval;
    countdownReload = 1;
    detail::pollCountdown = 1;
}

}  // namespace platform
