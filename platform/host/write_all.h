// The one way the host layer writes a whole text or block: every loop that
// must put all its bytes out (a file's gathered writes, a handle's write,
// standard output, standard error, the terminal) goes through it.
#ifndef TOVREN_PLATFORM_HOST_WRITE_ALL_H
#define TOVREN_PLATFORM_HOST_WRITE_ALL_H

#include <stddef.h>
#include <sys/types.h>

// The call that writes: write(2) itself, or a wrapper of the same form
// (SysWrite, SysWriteQuiet); what the caller passes decides whether a
// failure may raise the disk-error dialog.
typedef ssize_t (*HostWriteCall)(int fd, const void* bytes, size_t count);

// Writes the `count` bytes at `bytes` to `fd` through `call`, again after
// a short write and after EINTR, until all are written, a call takes
// nothing (errno is then 0) or one fails with any other error (errno then
// says which).  The bytes written.  Async-signal-safe when `call` is.
size_t HostWriteAll(HostWriteCall call, int fd, const void* bytes, size_t count);

#endif
