// Holding signals off while a step of the host layer must not be cut in
// two: one guard for every such hold.
#ifndef TOVREN_PLATFORM_HOST_SIGNALS_H
#define TOVREN_PLATFORM_HOST_SIGNALS_H

#include <signal.h>

// The groups of signals a hold keeps off.
enum HeldSignals {
    // Those whose handlers end the run and remove the files recorded for
    // it: held while a file is made and recorded.
    EndingSignalsHeld,
    // A stop, a continuation and a resize (SIGTSTP, SIGCONT, SIGWINCH):
    // held while the terminal is written or a key decoded.
    TerminalSignalsHeld,
};

// Holds off a group of signals from Hold (or its making, with `holdNow`) to
// Release or its end, whichever comes first.  A signal that comes meanwhile
// is taken when the mask of before the hold, `before`, is put back; a wait
// that is to take the held signals passes `before` to ppoll.
struct SignalHold {
    explicit SignalHold(HeldSignals which, bool holdNow = true);
    ~SignalHold() { Release(); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    void Hold();
    void Release();

    HeldSignals which;
    bool held;
    sigset_t before;
};

// Every signal that would end the process gives the terminal back, removes
// unfinished files and ends with 128 + signal; a stop (Ctrl-Z) gives the
// terminal back and the program takes it again when continued; SIGWINCH is
// noted; SIGXFSZ is ignored, so that a file-size limit is a failed write.
void InstallConsoleSignalHandlers();

#endif
