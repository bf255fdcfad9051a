// Counting and fault injection for the host's system calls, in test code
// only: a wrapper over every row of the host's table counts each call,
// fails the nth one when a test asks for it, and passes the rest on to
// `hostSyscalls`, which a test may replace row by row to watch or bend the
// real calls.  The wrappers are in the table from the start of the test
// program; the product's own calls never count or match faults.
#ifndef TOVREN_TESTS_SUPPORT_SYSCALL_FAULTS_H
#define TOVREN_TESTS_SUPPORT_SYSCALL_FAULTS_H

#include "platform/host/syscalls.h"

// What the counting wrappers call: the real calls until a test replaces a
// row; HostClearFaults puts the real ones back.
extern HostSyscalls hostSyscalls;
// The real calls.
extern const HostSyscalls& hostRealSyscalls;

// The `nth` call (counted from 1 after this request) of the call named
// `call` (a row of the table: "open", "read", "write", "futimens",
// "rename", "fsync", "openfolder" (a folder opened on the way to a file),
// ...) fails with `error`; once (persistent false) or from then on.  A
// name the table does not have stops the test program with a message.
void HostInjectFault(const char* call, int nth, bool persistent, int error);
// From now on every read through the table (read and pread) gives at most
// `most` bytes, as a file system may (FUSE with direct I/O); 0 gives reads
// back their whole length.  HostClearFaults ends it too.
void HostShortenReads(size_t most);
// Removes every injected fault, sets every count to 0, puts the real calls
// back into `hostSyscalls` and the counting wrappers into the host's table.
void HostClearFaults();
// How many times `call` has been made since the last HostClearFaults (0
// for an unknown name).
int HostCallCount(const char* call);

#endif
