// The one reset of the host layer between tests.
#include "tests/support/host_reset.h"

#include "platform/host/files/handles.h"
#include "platform/host/startup.h"
#include "platform/host/testing.h"
#include "platform/services.h"
#include "tests/support/syscall_faults.h"

// Runs the host layer's separate resets in one go. Files are closed and the heap emptied before
// HostClearFaults zeroes the call counts, so the closes made here do not count towards the next
// test.
void HostResetForTests() {
    HostCloseAllFiles();
    HostSetHeapBudget(-1);
    HostReleaseHeap();
    HostResetConsole();
    HookInterrupt(CriticalErrorVector, nullptr);
    HostClearFaults();
    HostCopyByReadAndWrite(false);
    HostOnEnd(nullptr);
    HostOnKeyWait(nullptr, nullptr);
    HostCaptureStdOut(nullptr);
    HostCaptureStdErr(nullptr);
    HostSetFolderLostText(nullptr);
}
