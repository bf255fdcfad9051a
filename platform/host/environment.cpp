// The DOS environment block of the program: a few short strings of its own
// (never the host's environment, which may be far larger than DOS allows),
// the word 1, and the program's own DOS path.
#include <string.h>

#include "platform/host/environment.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

// The block as DOS would hold it; the program's own is a few dozen bytes,
// and DOS allows no more than 32 KiB.
const size_t BlockLimit = 32768;
uint8_t block[BlockLimit];
size_t blockLength = 0;

void Append(const void* bytes, size_t count) {
    if (count > BlockLimit - blockLength) count = BlockLimit - blockLength;
    if (count == 0) return;  // (`bytes` may then be null)
    memcpy(block + blockLength, bytes, count);
    blockLength += count;
}

void AppendText(const char* text) { Append(text, strlen(text) + 1); }

}  // namespace

void HostBuildEnvironment(const char* programDosPath) {
    blockLength = 0;
    AppendText("COMSPEC=C:\\COMMAND.COM");
    AppendText("PATH=C:\\");
    const uint8_t end[] = {0, 1, 0};  // the end of the strings, and the word 1
    Append(end, sizeof end);
    AppendText(programDosPath);
}

void HostSetEnvironmentBlock(const uint8_t* bytes, size_t size) {
    blockLength = 0;
    Append(bytes, size);
}

uint8_t EnvironmentByte(uint16_t offset) {
    return offset < blockLength ? block[offset] : 0;
}
