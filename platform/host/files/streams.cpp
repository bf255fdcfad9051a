// Text-mode read streams, as the scan reads driver files: a buffer of 512
// bytes over a DOS handle, read at the stream's own offsets, with carriage
// returns (0Dh) dropped and the data ended for good, until a seek, at the
// first 1Ah.  A seek within the bytes
// already read moves in the buffer alone, so both header reads of a driver
// come from the one read at offset 0.  Streams live in a few static slots:
// the scan opens one per candidate, and a candidate costs no allocation.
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
    bool atEnd;  // the buffer reaches the end of the file
    uint32_t bufferStart;  // the file offset of buffer[0]; the handle is at bufferStart + length
    int position;
    int length;
    bool used;
    uint8_t buffer[StreamBufferSize];
};

namespace {

TextStream streams[StreamSlots];

// The next block of the file into the buffer; false at its end (or on an
// error), which is remembered until a seek.
bool Refill(TextStream* stream) {
    if (stream->atEnd) return false;
    stream->bufferStart += static_cast<uint32_t>(stream->length);
    stream->position = 0;
    stream->length = 0;
    // At the stream's own offset: a FIFO or a directory under the file's
    // name refuses a positioned read, so it never reads as a driver.
    ssize_t got = SysPread(HostHandleFd(stream->handle), stream->buffer, StreamBufferSize, stream->bufferStart);
    if (got <= 0) {
        stream->atEnd = true;
        return false;
    }
    stream->length = static_cast<int>(got);
    if (got < StreamBufferSize) stream->atEnd = true;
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

// A seek within the bytes already read moves in the buffer alone: both
// header reads of a driver come from the one read at offset 0.
int SeekStream(TextStream* stream, uint32_t offset) {
    if (stream == nullptr) return -1;
    stream->ended = false;
    uint32_t end = stream->bufferStart + static_cast<uint32_t>(stream->length);
    if (offset >= stream->bufferStart && (offset < end || (stream->atEnd && offset >= end))) {
        uint32_t within = offset < end ? offset - stream->bufferStart : static_cast<uint32_t>(stream->length);
        stream->position = static_cast<int>(within);
        return 0;
    }
    // Nothing read yet: the first read starts at offset 0 anyway and serves
    // a seek into its first block.
    if (stream->length == 0 && !stream->atEnd && stream->bufferStart == 0 && offset < StreamBufferSize) {
        if (!Refill(stream)) return 0;
        stream->position = offset < static_cast<uint32_t>(stream->length) ? static_cast<int>(offset) : stream->length;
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
        if (stream->position == stream->length && !Refill(stream)) break;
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
