// The ways out that do not pass through the program's end: a terminating
// signal puts the terminal back, removes half-written files and ends the
// process as the signal would have (status 128 + signal).
#include <signal.h>
#include <unistd.h>

#include "platform/host/internal.h"
#include "platform/host/terminal.h"

namespace {

const int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Only async-signal-safe work happens here.
void OnEndingSignal(int number) {
    TerminalRestoreInSignal();
    HostRemoveUnfinishedFiles();
    _exit(128 + number);
}

}  // namespace

// A signal the program was started with ignored (nohup, a background job)
// stays ignored.
void InstallConsoleSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int number : EndingSignals) sigaddset(&action.sa_mask, number);
    for (int number : EndingSignals) {
        struct sigaction previous;
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(number, &action, nullptr);
    }
}
