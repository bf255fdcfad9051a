// The host services' one way to the operating system: the Sys* wrappers,
// each calling its row of a replaceable table (see syscalls.def).  A
// disk-type failure is offered to the critical-error entry, which may ask
// for the call to be repeated, unless a QuietSyscalls guard is alive.
#ifndef TOVREN_PLATFORM_HOST_SYSCALLS_H
#define TOVREN_PLATFORM_HOST_SYSCALLS_H

#include <dirent.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// What a row's flags say of its call (syscalls.def tells each).
enum HostSyscallFlags {
    SysPlain = 0,
    SysNoDiskErrorDialog = 0,  // neither repeated nor offered to the entry
    SysWriting = 1,
    SysRepeated = 2,
    SysClearsErrno = 4,
};

// The wrappers, one per row.
#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) \
    type wrapper parameters;
#include "platform/host/syscalls.def"

// Most status questions follow a final symbolic link and have no flags.
int SysStat(int folder, const char* path, struct stat* info, int flags = 0);

// The same open, but a failure never raises the critical-error entry: the
// caller offers it (HostCriticalRetry) where raising a dialog is safe.
int SysOpenQuiet(int folder, const char* path, int flags, mode_t mode);
// The same write, but a failure never raises the critical-error entry (for
// standard output, which is not a disk).
ssize_t SysWriteQuiet(int fd, const void* buffer, size_t count);

// While a guard lives, a failing call is a plain failure and never raises
// the critical-error entry: for the layer's own clean-up and bookkeeping,
// which a signal handler may run and where a dialog has no place.  A plain
// flag, put back as it was, so guards nest and a handler may make one.
extern volatile sig_atomic_t hostQuietSyscalls;
class QuietSyscalls {
public:
    QuietSyscalls() : before_(hostQuietSyscalls) { hostQuietSyscalls = 1; }
    ~QuietSyscalls() { hostQuietSyscalls = before_; }
    QuietSyscalls(const QuietSyscalls&) = delete;
    QuietSyscalls& operator=(const QuietSyscalls&) = delete;

private:
    sig_atomic_t before_;
};

// Offers a failure with `error` to the critical-error entry.  True when the
// call is to be repeated; ends the program on a terminate answer, saying on
// standard error what failed (the file or folder of descriptor `fd`, with
// `path` relative to it when given) and why; false for a plain failure (an
// ordinary error, no entry installed, or the entry already running).
bool HostCriticalRetry(int error, bool writing, int fd = -1, const char* path = nullptr);

// ------------------------------------------------------------- the table
// One member per row.  The wrappers call through `hostSyscallTable`, which
// holds the real calls (`hostSyscallDefaults`) until a test puts its own
// there: tests count calls and make them fail by wrapping these members,
// so the wrappers themselves carry no test machinery.
struct HostSyscalls {
#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) \
    type(*name) parameters;
#include "platform/host/syscalls.def"
};
extern HostSyscalls hostSyscallTable;
extern const HostSyscalls hostSyscallDefaults;

// The rows, numbered in the order of the list.
enum HostSyscall {
#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) \
    HostSyscall_##name,
#include "platform/host/syscalls.def"
    HostSyscallRows
};
// The name of row `row` ("open", ...), null past the last.
const char* HostSyscallName(int row);
// The row named `name`, or -1.
int HostSyscallRow(const char* name);
// The name of the row after the one named `name` (the first for null);
// null after the last row: walks every call the services make.
const char* HostNextSyscall(const char* name);

#endif
