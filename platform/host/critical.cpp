// The critical-error interrupt of the host: the entry hooked on vector 24h,
// called inside a DOS service that meets a disk-type failure.
#include <errno.h>


#include "platform/host/critical.h"
#include "platform/host/reasons.h"
#include "platform/host/startup.h"
#include "platform/host/subsystems.h"
#include "platform/host/syscalls.h"
#include "platform/services.h"

uint8_t hostCriticalAnswer = 0;

namespace {

void (*criticalEntry)() = nullptr;
bool entryRunning = false;

// The failures a disk or device reports: what DOS would hand to its
// critical-error handler rather than to the caller.
bool IsCriticalError(int error, bool writing) {
    switch (error) {
        case EIO:
        case ENXIO:
        case ENOMEDIUM:
        case ENODEV:
            return true;
        case EROFS:
            return writing;
        default:
            return false;
    }
}

}  // namespace

// Only vector 24h means anything on the host; a null entry takes the hook
// away again (as if DOS's own handler answered Fail).
void HookInterrupt(uint8_t vector, void (*entry)()) {
    if (vector != CriticalErrorVector) return;
    criticalEntry = entry;
    entryRunning = false;
}

namespace {
CriticalErrorDialog criticalDialog = nullptr;
}  // namespace

void SetCriticalErrorDialog(CriticalErrorDialog dialog) { criticalDialog = dialog; }

// The program's entry: its dialog's answer goes where DOS would read AL.
extern "C" void CriticalErrorEntry() {
    hostCriticalAnswer = criticalDialog != nullptr ? criticalDialog() : AnswerFail;
}

// DOS calls no handler for an error inside the handler itself, so a failure
// met while the entry runs (its change to the root, say) is a plain one.
bool HostCriticalRetry(int error, bool writing, int fd, const char* path) {
    if (!IsCriticalError(error, writing) || criticalEntry == nullptr || entryRunning) return false;
    // What failed, named now: the entry's terminate path lets the current
    // folder go, and a file removed below would read as deleted.
    HostText name;
    HostNameOfDescriptor(fd, path, &name);
    entryRunning = true;
    hostCriticalAnswer = AnswerFail;
    criticalEntry();
    entryRunning = false;
    uint8_t answer = hostCriticalAnswer;
    if (answer == AnswerRetry) return true;
    if (answer == AnswerTerminate) {
        // DOS would end the program inside the failing call; a file this
        // run was still writing is incomplete and must not stay behind.
        // What failed, and why, is said once the entry has said its part.
        HostCleanUp(CleanUpUnfinishedFiles);
        HostTellFailure(name.Empty() ? "the disk" : name.Text(), HostErrorText(error));
        name.Release();  // the end below never returns here
        HostEnd(2);
    }
    errno = error;
    return false;
}
