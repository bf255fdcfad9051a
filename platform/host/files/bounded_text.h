// Copies of NUL-terminated text in the host layer, each held to the room of
// its destination.  Every copy here has a bound that DOS's limits keep it
// within (12 characters for a name, 63 for a directory, PATH_MAX for a host
// path); a text that does not fit is a fault in that reasoning.  A debug
// build stops on it; otherwise the copy fails, and the caller fails as it
// does for a name too long.
#ifndef TOVREN_PLATFORM_HOST_FILES_BOUNDED_TEXT_H
#define TOVREN_PLATFORM_HOST_FILES_BOUNDED_TEXT_H

#include <assert.h>
#include <stddef.h>
#include <string.h>

// `source` whole into `destination`, which has room for `size` bytes with
// the NUL; false, with "" there, when it does not fit.
inline bool HostCopyText(char* destination, size_t size, const char* source) {
    size_t length = strnlen(source, size);
    bool fits = length < size;
    assert(fits && "a text longer than the room for it");
    if (!fits) {
        if (size > 0) destination[0] = 0;
        return false;
    }
    memcpy(destination, source, length + 1);
    return true;
}

// `source` behind the text already in `destination` (room for `size` bytes
// with the NUL); false, with the text cut back to what was there, when the
// whole does not fit.
inline bool HostAppendText(char* destination, size_t size, const char* source) {
    size_t used = strnlen(destination, size);
    assert(used < size && "a text longer than the room for it");
    if (used >= size) return false;
    return HostCopyText(destination + used, size - used, source);
}

template <size_t Size>
inline bool HostCopyText(char (&destination)[Size], const char* source) {
    return HostCopyText(destination, Size, source);
}

template <size_t Size>
inline bool HostAppendText(char (&destination)[Size], const char* source) {
    return HostAppendText(destination, Size, source);
}

#endif
