// The DOS environment block of the program: a few short strings of its own
// (never the host's environment, which may be far larger than DOS allows),
// the word 1, and the program's own DOS path.
#include <string.h>

#include <vector>

#include "platform/host/environment.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

std::vector<uint8_t>& Block() {
    static std::vector<uint8_t> block;
    return block;
}

void Append(std::vector<uint8_t>* block, const char* text) {
    block->insert(block->end(), text, text + strlen(text) + 1);
}

}  // namespace

void HostBuildEnvironment(const char* programDosPath) {
    std::vector<uint8_t>& block = Block();
    block.clear();
    Append(&block, "COMSPEC=C:\\COMMAND.COM");
    Append(&block, "PATH=C:\\");
    block.push_back(0);
    block.push_back(1);
    block.push_back(0);
    Append(&block, programDosPath);
}

void HostSetEnvironmentBlock(const uint8_t* bytes, size_t size) {
    Block().assign(bytes, bytes + size);
}

uint8_t EnvironmentByte(uint16_t offset) {
    const std::vector<uint8_t>& block = Block();
    return offset < block.size() ? block[offset] : 0;
}
