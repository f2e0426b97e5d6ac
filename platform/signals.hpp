// The signals that end the program. SIGHUP, SIGINT (Ctrl-C), SIGQUIT,
// SIGTERM, SIGPIPE and the others whose default ends a program (SIGALRM,
// SIGUSR1, SIGXCPU...; not the faults) request a quit instead: the
// keyboard reports it (KeyWaiting, ReadKey), so that the program closes
// graphics, removes what it would leave behind and ends with SignalExitCode.
#pragma once

#include <csignal>
#include <string>

namespace platform {

// Installs the handlers. interruptIsNormalEnd makes SIGINT a normal end (a
// picture in a window). line is written to standard error when a signal
// ends the program at once (see EndAtOnceOnSignal); empty for none.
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

// Has the program end as the signal would have ended it, as EndingSignal
// then says, unless a signal came first: a write that finds its reader gone
// ends so, for SIGPIPE is ignored while the picture is written.
void EndAsBySignal(int signal);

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

}  // namespace platform
