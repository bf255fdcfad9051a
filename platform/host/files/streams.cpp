// Text-mode read streams, as the scan reads driver files: a buffer of 512
// bytes over a DOS handle, read at the stream's own offsets, with carriage
// returns (0Dh) dropped and the data ended for good, until a seek, at the
// first 1Ah.  Only a read that gives no byte ends the file: a file system
// may give fewer bytes than asked (FUSE with direct I/O, a network share)
// well before its end.  The stream reads only when its reader needs more
// bytes than it holds, and a seek into the buffer's block moves in the
// buffer alone, so both header reads of a driver come from the one read at
// offset 0.  Streams live in a few static slots: the scan opens one per
// candidate, and a candidate costs no allocation.
#include "platform/host/files/streams.h"

#include <unistd.h>

#include "base/text_stream.h"
#include "platform/host/files/handles.h"
#include "platform/host/syscalls.h"
#include "platform/services.h"

namespace {

const int StreamBufferSize = 512;
// The scan holds one stream at a time; a few more leave room for others.
const int StreamSlots = 4;

}  // namespace

struct TextStream {
    FileHandle handle;
    bool ended;  // a 1Ah byte was met: nothing more until a seek
    bool atEnd;  // a read gave no byte (or failed): nothing more until a seek away
    uint32_t bufferStart;  // the file offset of buffer[0]
    int position;  // in the buffer's block; beyond `length` after a seek ahead of what was read
    int length;
    bool used;
    uint8_t buffer[StreamBufferSize];
};

namespace {

TextStream streams[StreamSlots];

// More of the file behind the bytes held, into the rest of the buffer, or
// into a fresh block once the buffer is full and read to its end; false at
// the end of the file (or on an error), which is remembered until a seek
// away from it.
bool Refill(TextStream* stream) {
    if (stream->atEnd) return false;
    if (stream->length == StreamBufferSize) {
        stream->bufferStart += StreamBufferSize;
        stream->position -= StreamBufferSize;
        stream->length = 0;
    }
    // At the stream's own offset: a FIFO or a directory under the file's
    // name refuses a positioned read, so it never reads as a driver.
    ssize_t got = SysPread(HostHandleFd(stream->handle), stream->buffer + stream->length,
                           static_cast<size_t>(StreamBufferSize - stream->length),
                           static_cast<off_t>(stream->bufferStart) + stream->length);
    if (got <= 0) {
        stream->atEnd = true;
        return false;
    }
    stream->length += static_cast<int>(got);
    return true;
}

TextStream* FreeSlot() {
    for (TextStream& stream : streams)
        if (!stream.used) return &stream;
    return nullptr;
}

}  // namespace

TextStream* OpenReadStream(const char* name) {
    int fd = HostOpenForReading(name, true);
    if (fd < 0) return nullptr;
    TextStream* stream = FreeSlot();
    if (stream == nullptr) {
        SysClose(fd);
        return nullptr;
    }
    FileHandle handle = HostTakeHandle(fd);
    if (handle < 0) return nullptr;
    stream->used = true;
    stream->handle = handle;
    stream->ended = false;
    stream->atEnd = false;
    stream->bufferStart = 0;
    stream->position = 0;
    stream->length = 0;
    return stream;
}

// A seek into the buffer's block moves in the buffer alone (what is not
// read yet is read when it is needed): both header reads of a driver come
// from the one read at offset 0.
int SeekStream(TextStream* stream, uint32_t offset) {
    if (stream == nullptr) return -1;
    stream->ended = false;
    if (offset >= stream->bufferStart && offset - stream->bufferStart <= static_cast<uint32_t>(StreamBufferSize)) {
        stream->position = static_cast<int>(offset - stream->bufferStart);
        return 0;
    }
    stream->bufferStart = offset;
    stream->position = 0;
    stream->length = 0;
    stream->atEnd = false;
    return 0;
}

// Text mode, as base/text_stream.h has it: 0Dh bytes are dropped, a 1Ah
// byte ends the data for good (until a seek).
int ReadStream(TextStream* stream, void* destination, int count) {
    if (stream == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int delivered = 0;
    while (delivered < count && !stream->ended) {
        if (stream->position >= stream->length) {
            if (!Refill(stream)) break;
            continue;
        }
        delivered += TakeTextBytes(stream->buffer, &stream->position, stream->length, out + delivered,
                                   count - delivered, &stream->ended);
    }
    return delivered;
}

void CloseStream(TextStream* stream) {
    if (stream == nullptr || !stream->used) return;
    stream->used = false;
    CloseFileHandle(stream->handle);
}

// The handles are closed with the others at the end.
void HostDropAllStreams() {
    for (TextStream& stream : streams) stream.used = false;
}
