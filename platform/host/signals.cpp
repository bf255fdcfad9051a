// The ways out that do not pass through the program's end: a signal that
// would end the process puts the terminal back, removes half-written files
// and ends the process as the signal would have (status 128 + signal).  A
// stop gives the terminal back to the shell and takes it again on the way
// back.  The one guard that holds signals off (SignalHold) lives here too,
// beside the lists of the signals it holds.
#include "platform/host/signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "platform/host/subsystems.h"

namespace {

// Signals whose default action ends the process, sent from outside.
const int EndingSignals[] = {
    SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Faults of the program itself: the terminal and the files are seen to,
// then the signal takes its default course (a core dump where enabled).
// A handler already there (a sanitizer's) is left in place.
const int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Only async-signal-safe work happens in the handlers.
void OnEndingSignal(int number) {
    HostCleanUp(CleanUpTerminal | CleanUpUnfinishedFiles);
    _exit(128 + number);
}

void OnFault(int number) {
    HostCleanUp(CleanUpTerminal | CleanUpUnfinishedFiles);
    signal(number, SIG_DFL);
    raise(number);
    sigset_t fault;
    sigemptyset(&fault);
    sigaddset(&fault, number);
    sigprocmask(SIG_UNBLOCK, &fault, nullptr);
    _exit(128 + number);
}

void InstallStop();

// The terminal's calls, each skipped when no terminal is registered.
void TerminalRestore() {
    const HostTerminalPart* terminal = HostTerminal();
    if (terminal != nullptr) terminal->restoreInSignal();
}
void TerminalResumed() {
    const HostTerminalPart* terminal = HostTerminal();
    if (terminal != nullptr) terminal->resumedInSignal();
}

volatile sig_atomic_t continuations = 0;

// Ctrl-Z: the terminal as the user had it, then the stop itself; on the way
// back the reading loop restores the program's modes and screen.  Under a
// wrapper script the shell may see the job stopped (the script is) and take
// the terminal back while this runs; the terminal calls then stop the
// program (SIGTTOU) on their own, and once it is continued it must not stop
// a second time.
void OnStop(int) {
    int savedErrno = errno;
    sig_atomic_t before = continuations;
    TerminalRestore();
    if (continuations == before) {
        signal(SIGTSTP, SIG_DFL);
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTSTP);
        raise(SIGTSTP);
        sigprocmask(SIG_UNBLOCK, &stop, nullptr);
        // Continued.
        InstallStop();
    }
    TerminalResumed();
    errno = savedErrno;
}

// A stop by SIGSTOP gives no warning, and the shell may have set its own
// modes meanwhile: every continuation restores the program's.
void OnContinue(int) {
    continuations = continuations + 1;
    TerminalResumed();
}

void OnWindowChange(int) {
    const HostTerminalPart* terminal = HostTerminal();
    if (terminal != nullptr) terminal->resizedInSignal();
}

void Install(int number, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (int other : EndingSignals) sigaddset(&action.sa_mask, other);
    sigaddset(&action.sa_mask, SIGTSTP);
    // A continuation may come in the middle of a stop's handler.
    if (number != SIGTSTP) sigaddset(&action.sa_mask, SIGCONT);
    sigaction(number, &action, nullptr);
}

void InstallStop() { Install(SIGTSTP, OnStop, SA_RESTART); }

bool StartedIgnored(int number) {
    struct sigaction previous;
    return sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN;
}

bool HasHandler(int number) {
    struct sigaction previous;
    return sigaction(number, nullptr, &previous) == 0 && previous.sa_handler != SIG_DFL;
}

}  // namespace

SignalHold::SignalHold(HeldSignals group, bool holdNow) : which(group), held(false), before() {
    if (holdNow) Hold();
}

void SignalHold::Hold() {
    if (held) return;
    sigset_t set;
    sigemptyset(&set);
    if (which == EndingSignalsHeld) {
        for (int number : EndingSignals) sigaddset(&set, number);
    } else {
        sigaddset(&set, SIGTSTP);
        sigaddset(&set, SIGCONT);
        sigaddset(&set, SIGWINCH);
    }
    sigprocmask(SIG_BLOCK, &set, &before);
    held = true;
}

void SignalHold::Release() {
    if (!held) return;
    held = false;
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// A signal the program was started with ignored (nohup, a background job)
// stays ignored.
void InstallConsoleSignalHandlers() {
    for (int number : EndingSignals) {
        if (!StartedIgnored(number)) Install(number, OnEndingSignal, 0);
    }
    for (int number : FaultSignals) {
        if (!HasHandler(number)) Install(number, OnFault, static_cast<int>(SA_RESETHAND));
    }
    if (!StartedIgnored(SIGTSTP)) InstallStop();
    Install(SIGCONT, OnContinue, SA_RESTART);
    Install(SIGWINCH, OnWindowChange, SA_RESTART);
    // Past a file-size limit a write fails (EFBIG) instead of ending the
    // process, and the copy reports the failure as any other.
    signal(SIGXFSZ, SIG_IGN);
}
