#include "platform/keyboard.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>

#include <unistd.h>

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

// The signals that end the program; each asks it to quit first.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

// The first signal that asked the program to end, or 0. Written by OnSignal
// (on whichever thread the signal lands), read by the program's thread.
std::atomic<int> endingSignal{0};
// Written by InstallInterruptHandler before any signal is handled; read by
// the handler and SignalExitCode.
bool interruptIsNormal = false;
std::string endLine;
bool handlerInstalled = false;
// Written by EndAtOnceOnSignal and SetSignalCleanUp on the program's thread,
// read by the handler.
std::atomic<bool> endAtOnce{false};
std::atomic<void (*)()> signalCleanUp{nullptr};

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

// EndNow and the handler that calls it are left out of AddressSanitizer's
// checks: before a call that does not return, it looks at the stack of
// whichever thread the signal landed on, and on a thread whose stack it
// does not know it writes a warning into the one line that standard error
// is meant to hold.
#if defined(__SANITIZE_ADDRESS__) || defined(__clang__)
#define NOT_CHECKED_BY_ASAN __attribute__((no_sanitize_address))
#else
#define NOT_CHECKED_BY_ASAN
#endif

void UpdatePending()
{
    detail::keyPending = !Empty() || quit || pointerCount > 0;
}

// Ends the program from inside a signal handler or where one may be
// pending: only async-signal-safe calls. Two threads may get here at once
// (two signals, each on its own thread); the first ends the program and the
// other waits for that, so the clean-up and the line happen once.
[[noreturn]] NOT_CHECKED_BY_ASAN void EndNow(int signal)
{
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        for (;;)
            pause();
    if (void (*cleanUp)() = signalCleanUp.load())
        cleanUp();
    if (!endLine.empty()) {
        [[maybe_unused]] const auto written = write(STDERR_FILENO, endLine.data(), endLine.size());
    }
    _exit(SignalExitCode(signal));
}

// The first signal asks for a quit, which the drawing sees at its next look
// at the keyboard; a second one means the user will not wait.
NOT_CHECKED_BY_ASAN void OnSignal(int signal)
{
    int first = 0;
    if (!endingSignal.compare_exchange_strong(first, signal))
        EndNow(first);
    if (endAtOnce.load())
        EndNow(signal);
}

void SetHandler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    // While one thread handles a signal, the others wait; a signal landing
    // on another thread meanwhile is sorted out by OnSignal's exchange.
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Takes events from the backend. While a picture is drawn (no wait), the
// graphics kernel also gets its chance to show the frame; a waiting program
// shows nothing new, and the backend repaints a window that needs it by
// itself.
void Pump(Clock::time_point now, int waitMs)
{
    if (endingSignal.load(std::memory_order_relaxed) != 0)
        RequestQuit();
    Backend* backend = ActiveBackend();
    if (backend == nullptr)
        return;
    backend->PumpEvents(waitMs);
    lastPump = now;
    if (waitMs == 0)
        PresentWhenDue(now);
    if (endingSignal.load(std::memory_order_relaxed) != 0)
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
    quit = endingSignal.load() != 0;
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

void InstallInterruptHandler(bool interruptIsNormalEnd, const std::string& line)
{
    interruptIsNormal = interruptIsNormalEnd;
    endLine = line;
    for (const int signal : kEndingSignals)
        SetHandler(signal, OnSignal);
    handlerInstalled = true;
}

int EndingSignal()
{
    return endingSignal.load();
}

int SignalExitCode(int signal)
{
    return signal == SIGINT && interruptIsNormal ? 0 : 128 + signal;
}

void EndAtOnceOnSignal(bool atOnce)
{
    if (!handlerInstalled)
        return;
    SetHandler(SIGPIPE, atOnce ? SIG_IGN : OnSignal);
    endAtOnce.store(atOnce);
    if (const int waiting = endingSignal.load(); atOnce && waiting != 0)
        EndNow(waiting);
}

void SetSignalCleanUp(void (*cleanUp)())
{
    signalCleanUp.store(cleanUp);
}

EndingSignalsHeld::EndingSignalsHeld()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals)
        sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace platform
