// The parts the subsystems register with the run-time, and the clean-up
// made of them.
#include "platform/host/subsystems.h"

namespace {

// Both pointers are null before any constructor runs, so the subsystems may register in either
// order and an early signal finds nothing to call. The part is not copied and must outlive its use
// here.
const HostTerminalPart* terminalPart = nullptr;
void (*removeUnfinishedFiles)() = nullptr;

}  // namespace

void HostRegisterTerminalPart(const HostTerminalPart* part) { terminalPart = part; }

const HostTerminalPart* HostTerminal() { return terminalPart; }

void HostRegisterFilesPart(void (*removeUnfinished)()) { removeUnfinishedFiles = removeUnfinished; }

void HostCleanUp(int parts) {
    if ((parts & CleanUpTerminal) != 0 && terminalPart != nullptr) {
        terminalPart->restoreInSignal();
        terminalPart->discardInputInSignal();
    }
    if ((parts & CleanUpUnfinishedFiles) != 0 && removeUnfinishedFiles != nullptr) removeUnfinishedFiles();
}

void HostSyncConsole() {
    // Kept out of HostCleanUp, since sync is not async-signal-safe.
    if (terminalPart != nullptr) terminalPart->sync();
}
