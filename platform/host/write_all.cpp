// The write-everything loop of the host layer.
#include "platform/host/write_all.h"

#include <errno.h>

// Hands the unwritten rest to `call` each time: if 4 of 10 bytes were taken, the next call gets 6
// from offset 4.
size_t HostWriteAll(HostWriteCall call, int fd, const void* bytes, size_t count) {
    const char* at = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t put = call(fd, at + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return done;
        if (put == 0) {
            // A return of 0 sets no errno, so an older error is cleared.
            errno = 0;
            return done;
        }
        done += static_cast<size_t>(put);
    }
    return done;
}
