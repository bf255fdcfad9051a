// The DOS layer's own way to the host's system calls: each call is counted,
// may fail by an injected fault, goes through the replaceable table, and a
// disk-type failure is offered to the critical-error entry, which may ask
// for the call to be repeated.
#ifndef TOVREN_PLATFORM_HOST_SYSCALLS_H
#define TOVREN_PLATFORM_HOST_SYSCALLS_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

int SysOpen(const char* path, int flags, mode_t mode);
int SysClose(int fd);
ssize_t SysRead(int fd, void* buffer, size_t count);
ssize_t SysWrite(int fd, const void* buffer, size_t count);
// The same write, but a failure never raises the critical-error entry (for
// standard output, which is not a disk).
ssize_t SysWriteQuiet(int fd, const void* buffer, size_t count);
off_t SysLseek(int fd, off_t offset, int whence);
int SysFtruncate(int fd, off_t length);
int SysFstat(int fd, struct stat* info);
int SysStat(const char* path, struct stat* info);
int SysLstat(const char* path, struct stat* info);
int SysFutimens(int fd, const struct timespec times[2]);
int SysRename(const char* from, const char* to);
int SysUnlink(const char* path);
DIR* SysOpendir(const char* path);
// Null with errno 0 at the end of the directory.
struct dirent* SysReaddir(DIR* directory);
int SysClosedir(DIR* directory);

// Offers a failure with `error` to the critical-error entry.  True when the
// call is to be repeated; ends the program on a terminate answer; false for
// a plain failure (an ordinary error, no entry installed, or the entry
// already running).
bool HostCriticalRetry(int error, bool writing);

#endif
