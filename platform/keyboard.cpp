#include "platform/keyboard.hpp"

#include <algorithm>
#include <csignal>

#include "platform/graphics.hpp"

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

volatile std::sig_atomic_t interrupted = 0;

std::chrono::microseconds pollInterval{2000};
constexpr int kMaxCountdown = 1 << 16;
int countdownReload = 1;
Clock::time_point lastClock;
Clock::time_point lastPump;

bool Empty()
{
    return head == tail;
}

void UpdatePending()
{
    detail::keyPending = !Empty() || quit;
}

void OnInterrupt(int)
{
    interrupted = 1;
}

// Takes events from the backend. While a picture is drawn (no wait), the
// graphics kernel also gets its chance to show the frame; a waiting program
// shows nothing new, and the backend repaints a window that needs it by
// itself.
void Pump(Clock::time_point now, int waitMs)
{
    if (interrupted)
        RequestQuit();
    Backend* backend = ActiveBackend();
    if (backend == nullptr)
        return;
    backend->PumpEvents(waitMs);
    lastPump = now;
    if (waitMs == 0)
        PresentWhenDue(now);
    if (interrupted)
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
    quit = false;
    interrupted = 0;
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

void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace platform
