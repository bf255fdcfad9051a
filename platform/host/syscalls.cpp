// The system-call table, the fault injection on top of it, and the wrappers
// through which every call of the DOS layer goes.
#include "platform/host/syscalls.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/testing.h"

namespace {

int RealOpen(int folder, const char* path, int flags, mode_t mode) {
    return ::openat(folder, path, flags, mode);
}

// A directory stream of its own over the held folder, which stays open.
DIR* RealOpendir(int folder) {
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

}  // namespace

const HostSyscalls hostRealSyscalls = {
    RealOpen, ::close, ::read, ::write, ::lseek, ::ftruncate, ::fstat, ::fstatat,
    ::futimens, ::renameat, ::unlinkat, ::fsync, RealOpendir, ::readdir, ::closedir,
};
HostSyscalls hostSyscalls = hostRealSyscalls;

namespace {

enum Call {
    CallOpen, CallClose, CallRead, CallWrite, CallLseek, CallFtruncate, CallFstat, CallStat,
    CallLstat, CallFutimens, CallRename, CallUnlink, CallFsync, CallOpenFolder, CallOpendir,
    CallReaddir, CallClosedir, CallKinds
};
const char* const CallNames[CallKinds] = {
    "open", "close", "read", "write", "lseek", "ftruncate", "fstat", "stat",
    "lstat", "futimens", "rename", "unlink", "fsync", "openfolder", "opendir", "readdir",
    "closedir",
};

struct Fault {
    int call;
    int target;  // the call count at which it strikes
    bool persistent;
    int error;
    bool spent;
};

int callCounts[CallKinds];
// Faults wait in a fixed table: the layer takes nothing from the heap.
const int FaultLimit = 32;
Fault faults[FaultLimit];
int faultCount = 0;

int CallIndex(const char* name) {
    for (int i = 0; i < CallKinds; ++i)
        if (strcmp(CallNames[i], name) == 0) return i;
    return -1;
}

// Counts the call and tells whether an injected fault strikes it; if so,
// errno holds the fault's error.
bool Strikes(Call call) {
    int count = ++callCounts[call];
    for (int i = 0; i < faultCount; ++i) {
        Fault& fault = faults[i];
        if (fault.call != call || fault.spent) continue;
        if (count == fault.target || (fault.persistent && count > fault.target)) {
            if (!fault.persistent) fault.spent = true;
            errno = fault.error;
            return true;
        }
    }
    return false;
}

bool IsWritingOpen(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// Runs `attempt` (which answers true on success, errno set otherwise) until
// it succeeds or the failure is not to be repeated.
template <typename Attempt>
void WithRetry(Call call, bool writing, bool critical, Attempt attempt) {
    for (;;) {
        if (!Strikes(call) && attempt()) return;
        int error = errno;
        if (error == EINTR) continue;
        if (!critical || !HostCriticalRetry(error, writing)) {
            errno = error;
            return;
        }
    }
}

}  // namespace

void HostInjectFault(const char* call, int nth, bool persistent, int error) {
    int index = CallIndex(call);
    if (index < 0 || nth < 1 || faultCount == FaultLimit) return;
    faults[faultCount++] = Fault{index, callCounts[index] + nth, persistent, error, false};
}

void HostClearFaults() {
    faultCount = 0;
    for (int& count : callCounts) count = 0;
    hostSyscalls = hostRealSyscalls;
}

int HostCallCount(const char* call) {
    int index = CallIndex(call);
    return index < 0 ? 0 : callCounts[index];
}

namespace {

// An open, offered to the critical-error entry when it fails or not.
int OpenWith(bool critical, int folder, const char* path, int flags, mode_t mode) {
    int fd = -1;
    WithRetry(CallOpen, IsWritingOpen(flags), critical, [&] {
        fd = hostSyscalls.open(folder, path, flags, mode);
        return fd >= 0;
    });
    return fd;
}

// The same for a write.
ssize_t WriteWith(bool critical, int fd, const void* buffer, size_t count) {
    ssize_t result = -1;
    WithRetry(CallWrite, true, critical, [&] {
        result = hostSyscalls.write(fd, buffer, count);
        return result >= 0;
    });
    return result;
}

}  // namespace

int SysOpen(int folder, const char* path, int flags, mode_t mode) { return OpenWith(true, folder, path, flags, mode); }

int SysOpenQuiet(int folder, const char* path, int flags, mode_t mode) {
    return OpenWith(false, folder, path, flags, mode);
}

int SysOpenFolder(int folder, const char* path, int flags) {
    int fd = -1;
    WithRetry(CallOpenFolder, false, true, [&] {
        fd = hostSyscalls.open(folder, path, flags | O_DIRECTORY | O_CLOEXEC, 0);
        return fd >= 0;
    });
    return fd;
}

int SysClose(int fd) {
    // A close is never repeated: the descriptor is gone whatever it answers,
    // so an injected failure still lets the descriptor go.
    if (Strikes(CallClose)) {
        int error = errno;
        hostRealSyscalls.close(fd);
        errno = error;
        return -1;
    }
    return hostSyscalls.close(fd);
}

ssize_t SysRead(int fd, void* buffer, size_t count) {
    ssize_t result = -1;
    WithRetry(CallRead, false, true, [&] {
        result = hostSyscalls.read(fd, buffer, count);
        return result >= 0;
    });
    return result;
}

ssize_t SysWrite(int fd, const void* buffer, size_t count) { return WriteWith(true, fd, buffer, count); }

ssize_t SysWriteQuiet(int fd, const void* buffer, size_t count) { return WriteWith(false, fd, buffer, count); }

off_t SysLseek(int fd, off_t offset, int whence) {
    off_t result = -1;
    WithRetry(CallLseek, false, true, [&] {
        result = hostSyscalls.lseek(fd, offset, whence);
        return result >= 0;
    });
    return result;
}

int SysFtruncate(int fd, off_t length) {
    int result = -1;
    WithRetry(CallFtruncate, true, true, [&] {
        result = hostSyscalls.ftruncate(fd, length);
        return result == 0;
    });
    return result;
}

int SysFstat(int fd, struct stat* info) {
    int result = -1;
    WithRetry(CallFstat, false, true, [&] {
        result = hostSyscalls.fstat(fd, info);
        return result == 0;
    });
    return result;
}

int SysStat(int folder, const char* path, struct stat* info, int flags) {
    int result = -1;
    WithRetry(CallStat, false, true, [&] {
        result = hostSyscalls.fstatat(folder, path, info, flags);
        return result == 0;
    });
    return result;
}

int SysLstat(int folder, const char* path, struct stat* info) {
    int result = -1;
    WithRetry(CallLstat, false, true, [&] {
        result = hostSyscalls.fstatat(folder, path, info, AT_SYMLINK_NOFOLLOW);
        return result == 0;
    });
    return result;
}

int SysFutimens(int fd, const struct timespec times[2]) {
    int result = -1;
    WithRetry(CallFutimens, true, true, [&] {
        result = hostSyscalls.futimens(fd, times);
        return result == 0;
    });
    return result;
}

int SysRename(int fromFolder, const char* from, int toFolder, const char* to) {
    int result = -1;
    WithRetry(CallRename, true, true, [&] {
        result = hostSyscalls.rename(fromFolder, from, toFolder, to);
        return result == 0;
    });
    return result;
}

int SysUnlink(int folder, const char* path) {
    int result = -1;
    WithRetry(CallUnlink, true, true, [&] {
        result = hostSyscalls.unlink(folder, path, 0);
        return result == 0;
    });
    return result;
}

int SysFsync(int fd) {
    int result = -1;
    WithRetry(CallFsync, true, true, [&] {
        result = hostSyscalls.fsync(fd);
        return result == 0;
    });
    return result;
}

DIR* SysOpendir(int folder) {
    DIR* result = nullptr;
    WithRetry(CallOpendir, false, true, [&] {
        result = hostSyscalls.opendir(folder);
        return result != nullptr;
    });
    return result;
}

struct dirent* SysReaddir(DIR* directory) {
    struct dirent* result = nullptr;
    WithRetry(CallReaddir, false, true, [&] {
        errno = 0;
        result = hostSyscalls.readdir(directory);
        if (result == nullptr && errno == 0) {
            // The end of the directory is not a failure; leave errno 0.
            return true;
        }
        return result != nullptr;
    });
    if (result != nullptr) errno = 0;
    return result;
}

int SysClosedir(DIR* directory) {
    if (Strikes(CallClosedir)) {
        // The stream must not leak even when a test fails its close.
        int error = errno;
        hostRealSyscalls.closedir(directory);
        errno = error;
        return -1;
    }
    return hostSyscalls.closedir(directory);
}
