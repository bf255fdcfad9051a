// The counting and fault-matching wrappers over the host's system-call
// table, made from the same rows as the table itself (syscalls.def), so
// that every call the services make is counted and can be failed.
#include "tests/support/syscall_faults.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

HostSyscalls hostSyscalls = hostSyscallDefaults;
const HostSyscalls& hostRealSyscalls = hostSyscallDefaults;

namespace {

struct Fault {
    int row;
    int target;  // the call count at which it strikes
    bool persistent;
    int error;
    bool spent;
};

// Fixed tables: a signal handler of the program under test may make calls
// too, so the wrappers take nothing from the heap.
int callCounts[HostSyscallRows];
const int FaultLimit = 32;
Fault faults[FaultLimit];
int faultCount = 0;

// Counts the call and tells whether an injected fault strikes it; if so,
// `error` is the fault's error.
bool Strikes(int row, int* error) {
    int count = ++callCounts[row];
    for (int i = 0; i < faultCount; ++i) {
        Fault& fault = faults[i];
        if (fault.row != row || fault.spent) continue;
        if (count == fault.target || (fault.persistent && count > fault.target)) {
            if (!fault.persistent) fault.spent = true;
            *error = fault.error;
            return true;
        }
    }
    return false;
}

// What a failed call answers.
template <typename T>
T Failure() {
    return static_cast<T>(-1);
}
template <>
DIR* Failure<DIR*>() {
    return nullptr;
}
template <>
struct dirent* Failure<struct dirent*>() {
    return nullptr;
}
template <>
char* Failure<char*>() {
    return nullptr;
}

// A failed close still lets the descriptor (or stream) go, as the real one
// does: a test's fault must not leak it.
bool ReleasesAnyway(int row) { return row == HostSyscall_close || row == HostSyscall_closedir; }

#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) \
    type Counted_##name parameters {                                                                  \
        int error = 0;                                                                                \
        if (Strikes(HostSyscall_##name, &error)) {                                                    \
            if (ReleasesAnyway(HostSyscall_##name)) hostSyscalls.name arguments;                      \
            errno = error;                                                                            \
            return Failure<type>();                                                                   \
        }                                                                                             \
        return hostSyscalls.name arguments;                                                           \
    }
#include "platform/host/syscalls.def"

const HostSyscalls countedSyscalls = {
#define HOST_SYSCALL(name, wrapper, type, parameters, arguments, real, succeeded, rowFlags) \
    Counted_##name,
#include "platform/host/syscalls.def"
};

// In the table before the first test runs.
struct Installer {
    Installer() { hostSyscallTable = countedSyscalls; }
} installer;

// The longest read HostShortenReads lets through (0: any).
volatile size_t readLimit = 0;

size_t Shortened(size_t count) {
    size_t most = readLimit;
    return most > 0 && count > most ? most : count;
}

ssize_t ShortenedRead(int fd, void* buffer, size_t count) {
    return hostRealSyscalls.read(fd, buffer, Shortened(count));
}

ssize_t ShortenedPread(int fd, void* buffer, size_t count, off_t offset) {
    return hostRealSyscalls.pread(fd, buffer, Shortened(count), offset);
}

}  // namespace

void HostShortenReads(size_t most) {
    readLimit = most;
    hostSyscalls.read = most > 0 ? ShortenedRead : hostRealSyscalls.read;
    hostSyscalls.pread = most > 0 ? ShortenedPread : hostRealSyscalls.pread;
}

void HostInjectFault(const char* call, int nth, bool persistent, int error) {
    int row = HostSyscallRow(call);
    if (row < 0) {
        // A misspelt name would test nothing: the test program stops here.
        fprintf(stderr, "HostInjectFault: no system call named \"%s\" in the table\n", call ? call : "(null)");
        abort();
    }
    if (nth < 1 || faultCount == FaultLimit) return;
    faults[faultCount++] = Fault{row, callCounts[row] + nth, persistent, error, false};
}

void HostClearFaults() {
    faultCount = 0;
    readLimit = 0;
    for (int& count : callCounts) count = 0;
    hostSyscalls = hostSyscallDefaults;
    hostSyscallTable = countedSyscalls;
}

int HostCallCount(const char* call) {
    int row = HostSyscallRow(call);
    return row < 0 ? 0 : callCounts[row];
}
