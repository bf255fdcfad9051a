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

// Paths are relative to a folder descriptor (or AT_FDCWD), as in openat(2).
int SysOpen(int folder, const char* path, int flags, mode_t mode);
// The same open, but a failure never raises the critical-error entry: the
// caller offers it (HostCriticalRetry) where raising a dialog is safe.
int SysOpenQuiet(int folder, const char* path, int flags, mode_t mode);
// A folder opened (O_DIRECTORY is added), counted apart from files as
// "openfolder".
int SysOpenFolder(int folder, const char* path, int flags);
int SysClose(int fd);
ssize_t SysRead(int fd, void* buffer, size_t count);
ssize_t SysWrite(int fd, const void* buffer, size_t count);
// The same write, but a failure never raises the critical-error entry (for
// standard output, which is not a disk).
ssize_t SysWriteQuiet(int fd, const void* buffer, size_t count);
off_t SysLseek(int fd, off_t offset, int whence);
int SysFtruncate(int fd, off_t length);
int SysFstat(int fd, struct stat* info);
// fstatat(2) following a final symbolic link ("stat"), and not ("lstat").
// An empty path with AT_EMPTY_PATH asks about `folder` itself.
int SysStat(int folder, const char* path, struct stat* info, int flags = 0);
int SysLstat(int folder, const char* path, struct stat* info);
int SysFutimens(int fd, const struct timespec times[2]);
int SysRename(int fromFolder, const char* from, int toFolder, const char* to);
int SysUnlink(int folder, const char* path);
int SysFsync(int fd);
// The entries of the folder held by `folder` (which stays open).
DIR* SysOpendir(int folder);
// Null with errno 0 at the end of the directory.
struct dirent* SysReaddir(DIR* directory);
int SysClosedir(DIR* directory);

// Offers a failure with `error` to the critical-error entry.  True when the
// call is to be repeated; ends the program on a terminate answer; false for
// a plain failure (an ordinary error, no entry installed, or the entry
// already running).
bool HostCriticalRetry(int error, bool writing);

#endif
