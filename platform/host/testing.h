// The host platform's controls for tests: a fresh console, scripted keys,
// the heap's budget, the program's end caught, standard output captured,
// and the system-call table with its faults.  The program's own start
// (startup.h) comes with it, as tests start the layer as the program does.
// Nothing in the portable core includes this header.
#ifndef TOVREN_PLATFORM_HOST_TESTING_H
#define TOVREN_PLATFORM_HOST_TESTING_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>

#include "platform/host/startup.h"

// ----------------------------------------------------------------- console
// A fresh console with no terminal: 80x25 blanks in attribute 07h, the
// window the whole screen, cursor at (1,1), AutoScroll on, cursor normal.
void HostResetConsole();
// The cursor shape last set (CursorHidden or CursorNormal).
int HostCursorShape();
// How many times the bell (character 7) has rung since the reset.
int HostBellCount();

// ------------------------------------------------------------ environment
// Replaces the DOS environment block that EnvironmentByte reads (bytes past
// `size` read as 0).  HostStart and HostMapDrives build the default one.
void HostSetEnvironmentBlock(const uint8_t* bytes, size_t size);

// ------------------------------------------------------------------- keys
// Key bytes that ReadKeyByte delivers, in order, before anything else; once
// they are used up it delivers Esc (27) for ever.  Replaces earlier ones.
void HostScriptKeys(const uint8_t* bytes, size_t count);
void HostScriptKeys(const std::string& bytes);
// Called just before each key byte is delivered (after the console has been
// flushed), so a test can look at the screen while the program waits.
void HostOnKeyWait(void (*observer)(void* context), void* context);

// ----------------------------------------------------------------- drives
// The host path of a DOS path as the layer resolves it now ("" if none).
std::string HostPathOf(const char* dosPath);

// --------------------------------------------------------------- the heap
// At most `bytes` bytes of near and far blocks may be live at once; -1 is
// no limit (the default).
void HostSetHeapBudget(long bytes);
long HostHeapInUse();
// Releases every live block: what a run keeps until the program ends (the
// screen save, the driver list) when tests run the program in-process.
void HostReleaseHeap();

// ------------------------------------------------------- the program's end
// EndProgram and a terminate answer of the critical-error entry call `hook`
// with the status instead of ending the process (after the terminal has
// been put back).  The hook must not return: a test longjmps out of it.
// Null restores the real end.
void HostOnEnd(void (*hook)(int status));

// Everything WriteStdOut writes goes into `sink` (null: to handle 1 again).
void HostCaptureStdOut(std::string* sink);

// --------------------------------------------------------- system calls
// Every system call the DOS layer makes goes through this table, so a test
// can observe it or make it fail.  A call that fails with EIO, ENXIO,
// ENOMEDIUM, ENODEV or (on writing) EROFS is a critical error: it raises the
// entry hooked on vector 24h, and is repeated on a retry answer.
struct HostSyscalls {
    // Paths are relative to a folder descriptor, as in the *at(2) calls.
    int (*open)(int folder, const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*ftruncate)(int fd, off_t length);
    int (*fstat)(int fd, struct stat* info);
    // fstatat(2): counted as "stat", or as "lstat" with AT_SYMLINK_NOFOLLOW.
    int (*fstatat)(int folder, const char* path, struct stat* info, int flags);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*rename)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*unlink)(int folder, const char* path, int flags);
    int (*fsync)(int fd);
    // The entries of a held folder, which stays open ("opendir").
    DIR* (*opendir)(int folder);
    struct dirent* (*readdir)(DIR* directory);
    int (*closedir)(DIR* directory);
};
extern HostSyscalls hostSyscalls;
// The answer of the entry hooked on vector 24h, as DOS takes it from AL:
// 1 retry, 2 terminate; anything else fails the call.  The layer sets it to
// 3 (fail) before each call of the entry, which stores its answer here.
extern uint8_t hostCriticalAnswer;
// The table as the layer starts with it: the real calls.
extern const HostSyscalls hostRealSyscalls;

// Fault injection on top of the table, in the manner of a replaceable
// system-call table: the `nth` call (counted from 1 after this request) of
// the call named `call` ("open", "read", "write", "futimens", "rename",
// "fsync", "openfolder" (a folder opened on the way to a file), ...)
// fails with `error`; once (persistent false) or from then on.
void HostInjectFault(const char* call, int nth, bool persistent, int error);
// Removes every injected fault and resets the table to the real calls.
void HostClearFaults();
// How many times `call` has been made since the last HostClearFaults.
int HostCallCount(const char* call);

#endif
