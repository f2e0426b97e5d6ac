#include "platform/signals.hpp"

#include <atomic>

#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

// The signals whose default ends the program, but for the faults, which
// come from the program's own code and leave it in no state to go on; each
// asks it to quit first, so that it removes what it would leave behind.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};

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

}  // namespace

void InstallInterruptHandler(bool interruptIsNormalEnd, const std::string& line)
{
    interruptIsNormal = interruptIsNormalEnd;
    endLine = line;
    for (const int signal : kEndingSignals)
        SetHandler(signal, OnSignal);
    // A file grown past the size limit (ulimit -f) is then a failed write,
    // reported as one, instead of an end without a word.
    std::signal(SIGXFSZ, SIG_IGN);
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

void EndAsBySignal(int signal)
{
    int none = 0;
    endingSignal.compare_exchange_strong(none, signal);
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
