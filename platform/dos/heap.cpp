// Memory.  Near blocks come from a heap of the program's own between the end
// of the stack and the end of the 64 KiB segment; the program's DOS memory
// block covers only as much of it as is in use and grows with 4Ah when a
// request needs more.  Far blocks are DOS memory blocks of their own (48h,
// 49h), for buffers larger than the near heap can give.
#include "platform/dos/internal.h"
#include "platform/services.h"

extern "C" uint8_t __heap_start[];

namespace {

// Every block starts with a word: its whole size (header included, even)
// with bit 0 set while the block is in use.  The blocks lie one after the
// other from the heap's start to `arenaEnd`.
const uint16_t HeaderSize = 2;
const uint16_t InUse = 1;
const uint32_t SegmentEnd = 0x10000;
const uint16_t GrowthStep = 1024;  // the block grows in steps, not per request

uint16_t heapStart;
uint32_t arenaEnd;  // offset just past the last block
uint16_t programParagraphs;

inline uint16_t& HeaderAt(uint32_t offset) {
    return *reinterpret_cast<uint16_t*>(static_cast<uintptr_t>(offset));
}

inline uint16_t SizeOf(uint16_t header) { return static_cast<uint16_t>(header & ~InUse); }

// The program's block ends at `end` (rounded up to a paragraph, at most the
// end of the segment); false when DOS cannot give that much.
bool ResizeProgramBlock(uint32_t end) {
    uint32_t paragraphs = (end + 15) / 16;
    if (paragraphs > SegmentEnd / 16) return false;
    DosRegisters r = {};
    r.ax = 0x4A00;
    r.bx = static_cast<uint16_t>(paragraphs);  // ES = the PSP, the block's start
    if (CallDos(&r)) return false;
    programParagraphs = static_cast<uint16_t>(paragraphs);
    return true;
}

// Makes room for at least `needed` more bytes past the last block.
bool GrowArena(uint32_t needed) {
    uint32_t want = arenaEnd + needed;
    if (want > SegmentEnd) return false;
    uint32_t end = (want + GrowthStep - 1) / GrowthStep * GrowthStep;
    if (end > SegmentEnd) end = SegmentEnd;
    if (end > static_cast<uint32_t>(programParagraphs) * 16 && !ResizeProgramBlock(end)) {
        if (!ResizeProgramBlock(want)) return false;
    }
    // The new room is one free block, merged with a free last block.
    uint32_t limit = static_cast<uint32_t>(programParagraphs) * 16;
    if (limit > SegmentEnd - 2) limit = SegmentEnd - 2;  // sizes are 16-bit words
    limit &= ~1u;
    if (limit < want) return false;
    HeaderAt(arenaEnd) = static_cast<uint16_t>(limit - arenaEnd);
    arenaEnd = limit;
    return true;
}

// Joins each free block with the free blocks that follow it.
void Coalesce() {
    for (uint32_t at = heapStart; at < arenaEnd;) {
        uint16_t header = HeaderAt(at);
        if ((header & InUse) == 0) {
            uint32_t next = at + header;
            while (next < arenaEnd && (HeaderAt(next) & InUse) == 0) {
                header = static_cast<uint16_t>(header + HeaderAt(next));
                next = at + header;
            }
            HeaderAt(at) = header;
        }
        at += SizeOf(header);
    }
}

// Takes the block at `at` (free, at least `size` bytes) for `size` bytes,
// leaving the rest free when it is worth a block.
void Claim(uint32_t at, uint16_t size) {
    uint16_t whole = SizeOf(HeaderAt(at));
    if (whole - size >= 2 * HeaderSize) {
        HeaderAt(at + size) = static_cast<uint16_t>(whole - size);
        whole = size;
    }
    HeaderAt(at) = static_cast<uint16_t>(whole | InUse);
}

// The block size for a request: header and contents, rounded to a word.
bool BlockSize(uint16_t request, uint16_t* size) {
    uint32_t whole = (static_cast<uint32_t>(request) + HeaderSize + 1) & ~1u;
    if (whole > 0xFFFE) return false;
    *size = static_cast<uint16_t>(whole);
    return true;
}

uint32_t LastFreeBlock() {
    uint32_t last = 0;
    for (uint32_t at = heapStart; at < arenaEnd; at += SizeOf(HeaderAt(at))) {
        last = (HeaderAt(at) & InUse) == 0 ? at : 0;
    }
    return last;
}

}  // namespace

void HeapStart() {
    heapStart = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__heap_start));
    arenaEnd = heapStart;
    programParagraphs = 0;
    ResizeProgramBlock(heapStart);
}

uint16_t ProgramParagraphs() { return programParagraphs; }

void* HeapAllocate(uint16_t request) {
    uint16_t size;
    if (!BlockSize(request, &size)) return 0;
    Coalesce();
    for (uint32_t at = heapStart; at < arenaEnd; at += SizeOf(HeaderAt(at))) {
        uint16_t header = HeaderAt(at);
        if ((header & InUse) == 0 && header >= size) {
            Claim(at, size);
            return reinterpret_cast<void*>(static_cast<uintptr_t>(at + HeaderSize));
        }
    }
    // Nothing fits: grow past the end, counting a free last block in.
    uint32_t last = LastFreeBlock();
    uint32_t have = last != 0 ? arenaEnd - last : 0;
    if (!GrowArena(size - have)) return 0;
    Coalesce();
    uint32_t at = last != 0 ? last : LastFreeBlock();
    if (at == 0 || SizeOf(HeaderAt(at)) < size) return 0;
    Claim(at, size);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(at + HeaderSize));
}

// In place when the block can shrink, or grow into free space behind it
// (also past the end of the heap); otherwise a new block and a copy.
void* HeapResize(void* block, uint16_t request) {
    if (block == 0) return HeapAllocate(request);
    uint16_t size;
    if (!BlockSize(request, &size)) return 0;
    uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)) - HeaderSize;
    uint16_t whole = SizeOf(HeaderAt(at));
    Coalesce();
    uint32_t next = at + whole;
    if (whole < size && next == arenaEnd) {
        if (GrowArena(size - whole)) Coalesce();
    }
    if (next < arenaEnd && (HeaderAt(next) & InUse) == 0 &&
        static_cast<uint32_t>(whole) + HeaderAt(next) <= 0xFFFE) {
        whole = static_cast<uint16_t>(whole + HeaderAt(next));
    }
    if (whole >= size) {
        HeaderAt(at) = whole;  // free for the moment, then claimed again
        Claim(at, size);
        return block;
    }
    void* moved = HeapAllocate(request);
    if (moved == 0) return 0;
    const uint8_t* from = static_cast<const uint8_t*>(block);
    uint8_t* to = static_cast<uint8_t*>(moved);
    uint16_t keep = static_cast<uint16_t>(SizeOf(HeaderAt(at)) - HeaderSize);
    for (uint16_t i = 0; i < keep && i < request; ++i) to[i] = from[i];
    HeapRelease(block);
    return moved;
}

void HeapRelease(void* block) {
    if (block == 0) return;
    uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block)) - HeaderSize;
    HeaderAt(at) = SizeOf(HeaderAt(at));
}

FarBlock FarAllocate(uint16_t size) {
    DosRegisters r = {};
    r.ax = 0x4800;
    r.bx = static_cast<uint16_t>((static_cast<uint32_t>(size) + 15) / 16);
    if (r.bx == 0) r.bx = 1;
    if (CallDos(&r)) return NoFarBlock;
    return r.ax;
}

void FarRelease(FarBlock block) {
    if (block == NoFarBlock) return;
    // 49h takes the block in ES; it is set for this one call and put back.
    uint16_t ax = 0x4900;
    bool carry;
    asm volatile("pushw %%es\n\tmovw %%bx, %%es\n\tint $0x21\n\tpopw %%es"
                 : "+a"(ax), "=@ccc"(carry)
                 : "b"(block)
                 : "memory");
    (void)carry;
    if (dosTerminatePending && !dosInCriticalError) FinishTermination();
}
