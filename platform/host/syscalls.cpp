// The system-call table and the wrappers through which every call of the
// host services goes, all made from the rows of syscalls.def.
#include "platform/host/syscalls.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

volatile sig_atomic_t hostQuietSyscalls = 0;

namespace {

// SysWriting for an open that may write.
int WritingOpen(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 ? SysWriting : SysPlain;
}

// A directory stream of its own over the held folder, which stays open.
DIR* OpenFolderStream(int folder) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* directory = ::fdopendir(fd);
    if (directory == nullptr) {
        int error = errno;
        ::close(fd);
        errno = error;
    }
    return directory;
}

// The real calls, one function per row.
#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) \
    type Real_##name parameters { return real; }
#include "platform/host/syscalls.def"

// What a call worked on, for the critical-error entry's last word: the
// descriptor it was given, with the path relative to it for the calls that
// take one.
struct CallSubject {
    int fd;
    const char* path;
};
template <typename... Rest>
CallSubject SubjectOf(int fd, Rest...) {
    return {fd, nullptr};
}
template <typename... Rest>
CallSubject SubjectOf(int folder, const char* path, Rest...) {
    return {folder, path};
}
CallSubject SubjectOf(DIR* directory) { return {dirfd(directory), nullptr}; }
template <typename... Rest>
CallSubject SubjectOf(const char* path, Rest...) {
    return {AT_FDCWD, path};
}
CallSubject SubjectOf(char*, size_t) { return {-1, nullptr}; }  // a buffer to fill

// Whether the failure just met (errno `error`) on `subject` is to be tried
// again: after an interruption, or when the critical-error entry answers
// retry.  Leaves errno at `error` when not.
bool TryAgain(int error, bool writing, bool repeated, CallSubject subject) {
    if (repeated) {
        if (error == EINTR) return true;
        if (!hostQuietSyscalls && HostCriticalRetry(error, writing, subject.fd, subject.path)) return true;
    }
    errno = error;
    return false;
}

}  // namespace

constexpr HostSyscalls hostSyscallDefaults = {
#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) \
    Real_##name,
#include "platform/host/syscalls.def"
};
HostSyscalls hostSyscallTable = hostSyscallDefaults;

#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) \
    type wrapper parameters {                                                                         \
        int before = errno;                                                                           \
        for (;;) {                                                                                    \
            errno = 0;                                                                                \
            type result = hostSyscallTable.name arguments;                                            \
            if (succeeded) {                                                                          \
                errno = ((rowFlags) & SysClearsErrno) != 0 ? 0 : before;                              \
                return result;                                                                        \
            }                                                                                         \
            if (!TryAgain(errno, ((rowFlags) & SysWriting) != 0, ((rowFlags) & SysRepeated) != 0,     \
                          SubjectOf arguments))                                                       \
                return result;                                                                        \
        }                                                                                             \
    }
#include "platform/host/syscalls.def"

int SysOpenQuiet(int folder, const char* path, int flags, mode_t mode) {
    QuietSyscalls quiet;
    return SysOpen(folder, path, flags, mode);
}

ssize_t SysWriteQuiet(int fd, const void* buffer, size_t count) {
    QuietSyscalls quiet;
    return SysWrite(fd, buffer, count);
}

namespace {

const char* const rowNames[HostSyscallRows] = {
#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) #name,
#include "platform/host/syscalls.def"
};

}  // namespace

const char* HostSyscallName(int row) { return row >= 0 && row < HostSyscallRows ? rowNames[row] : nullptr; }

int HostSyscallRow(const char* name) {
    for (int row = 0; name != nullptr && row < HostSyscallRows; ++row)
        if (strcmp(rowNames[row], name) == 0) return row;
    return -1;
}

const char* HostNextSyscall(const char* name) {
    return HostSyscallName(name == nullptr ? 0 : HostSyscallRow(name) + 1);
}
