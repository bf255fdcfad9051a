// The text-mode reading rule that both platforms' read streams follow:
// carriage returns (0Dh) are dropped, and a 1Ah byte (Ctrl-Z) ends the data
// for good, until the stream is sought again.  The streams bring the bytes
// in, in blocks of their own; the rule says which of them reach the reader.
#ifndef TOVREN_BASE_TEXT_STREAM_H
#define TOVREN_BASE_TEXT_STREAM_H

#include <stdint.h>

const uint8_t TextCarriageReturn = 0x0D;
const uint8_t TextEnd = 0x1A;

// Takes bytes of `buffer` from `*position` up to `length` into `out`, until
// `room` bytes are delivered or the 1Ah byte is met (it is taken, and
// `*ended` set); `*position` moves past every byte taken.  The count
// delivered.
template <typename Index>
inline int TakeTextBytes(const uint8_t* buffer, Index* position, Index length, uint8_t* out, int room,
                         bool* ended) {
    int delivered = 0;
    while (delivered < room && *position < length) {
        uint8_t byte = buffer[(*position)++];
        if (byte == TextCarriageReturn) continue;
        if (byte == TextEnd) {
            *ended = true;
            break;
        }
        out[delivered++] = byte;
    }
    return delivered;
}

#endif
