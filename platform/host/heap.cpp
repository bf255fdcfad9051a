// The program's heap over the host's allocator.  Each block carries its
// size in front of it so that a test budget can count the live bytes, and
// the live blocks form a list, so that tests can release what a run keeps
// until the program ends.
#include <stddef.h>
#include <stdlib.h>

#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

struct alignas(max_align_t) BlockHeader {
    size_t size;
    BlockHeader* previous;
    BlockHeader* next;
};

BlockHeader* liveBlocks = nullptr;

void Link(BlockHeader* header) {
    header->previous = nullptr;
    header->next = liveBlocks;
    if (liveBlocks != nullptr) liveBlocks->previous = header;
    liveBlocks = header;
}

void Unlink(BlockHeader* header) {
    if (header->previous != nullptr) header->previous->next = header->next;
    else liveBlocks = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
}

long heapBudget = -1;
long heapInUse = 0;

bool WithinBudget(long more) { return heapBudget < 0 || heapInUse + more <= heapBudget; }

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* Allocate(size_t size) {
    if (!WithinBudget(static_cast<long>(size))) return nullptr;
    BlockHeader* header = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) return nullptr;
    header->size = size;
    Link(header);
    heapInUse += static_cast<long>(size);
    return header + 1;
}

void Release(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = HeaderOf(block);
    heapInUse -= static_cast<long>(header->size);
    Unlink(header);
    free(header);
}

}  // namespace

void HostSetHeapBudget(long bytes) { heapBudget = bytes; }
long HostHeapInUse() { return heapInUse; }

void HostReleaseHeap() {
    while (liveBlocks != nullptr) Release(liveBlocks + 1);
}

void* HeapAllocate(uint16_t size) { return Allocate(size); }

// realloc keeps the contents; on failure the old block stays as it was.
void* HeapResize(void* block, uint16_t size) {
    if (block == nullptr) return Allocate(size);
    BlockHeader* header = HeaderOf(block);
    long growth = static_cast<long>(size) - static_cast<long>(header->size);
    if (growth > 0 && !WithinBudget(growth)) return nullptr;
    Unlink(header);
    BlockHeader* moved = static_cast<BlockHeader*>(realloc(header, sizeof(BlockHeader) + size));
    if (moved == nullptr) {
        Link(header);
        return nullptr;
    }
    Link(moved);
    heapInUse += growth;
    moved->size = size;
    return moved + 1;
}

void HeapRelease(void* block) { Release(block); }

FarBlock FarAllocate(uint16_t size) { return static_cast<FarBlock>(Allocate(size)); }
void FarRelease(FarBlock block) { Release(block); }
