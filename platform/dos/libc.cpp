// The few memory routines the compiler may call by itself (structure copies,
// clearing arrays).  There is no C library on DOS; these are the program's
// own, compiled for real mode like the rest.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    const uint8_t* from = static_cast<const uint8_t*>(source);
    while (count-- != 0) *to++ = *from++;
    return destination;
}

// Copies backwards when the target overlaps the source from above.
void* memmove(void* destination, const void* source, size_t count) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    const uint8_t* from = static_cast<const uint8_t*>(source);
    if (to <= from || to >= from + count) {
        while (count-- != 0) *to++ = *from++;
    } else {
        to += count;
        from += count;
        while (count-- != 0) *--to = *--from;
    }
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    while (count-- != 0) *to++ = static_cast<uint8_t>(value);
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const uint8_t* left = static_cast<const uint8_t*>(a);
    const uint8_t* right = static_cast<const uint8_t*>(b);
    for (; count != 0; --count, ++left, ++right) {
        if (*left != *right) return *left < *right ? -1 : 1;
    }
    return 0;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

}  // extern "C"
