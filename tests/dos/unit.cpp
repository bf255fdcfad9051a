// UNIT: every check of the layer, one line each in RESULT.TXT; the
// memory and key checks are here, the others in unit_*.cpp.
#include "tests/dos/dostest.h"

namespace dostest {

namespace {

// -------------------------------------------------------------- memory

void MemoryChecks() {
    // Taken before this function's first allocation, so the comparison after it can show that a
    // heap request enlarges the program's own memory block.
    uint16_t start = ProgramParagraphs();
    uint8_t* a = static_cast<uint8_t*>(HeapAllocate(4000));
    Check("heap.allocate", a != 0);
    Check("heap.grows.block", ProgramParagraphs() > start);
    for (int i = 0; i < 4000; ++i) a[i] = static_cast<uint8_t>(i);
    uint8_t* b = static_cast<uint8_t*>(HeapAllocate(41));
    // Either order in memory will do; the two blocks just may not overlap.
    Check("heap.second", b != 0 && (b >= a + 4000 || b + 41 <= a));
    for (int i = 0; i < 41; ++i) b[i] = static_cast<uint8_t>(0xA0 + i);
    uint8_t* grown = b;
    // Grows the block from 82 to 4100 bytes in steps of 41 and marks the last byte of each size.
    // Starting at 2 leaves the first 41 bytes, the A0h pattern, untouched: n = 2 marks byte 81, n
    // = 100 byte 4099.
    for (int n = 2; n <= 100; ++n) {
        grown = static_cast<uint8_t*>(HeapResize(grown, static_cast<uint16_t>(41 * n)));
        if (grown == 0) break;
        grown[41 * n - 1] = static_cast<uint8_t>(n);
    }
    Check("heap.resize.grows", grown != 0);
    // Starts false when a resize failed, which keeps both loops from reading through a null
    // pointer.
    bool kept = grown != 0;
    for (int i = 0; kept && i < 41; ++i) kept = grown[i] == static_cast<uint8_t>(0xA0 + i);
    for (int n = 2; kept && n <= 100; ++n) kept = grown[41 * n - 1] == static_cast<uint8_t>(n);
    Check("heap.resize.keeps", kept);
    bool first = true;
    for (int i = 0; i < 4000; ++i) first = first && a[i] == static_cast<uint8_t>(i);
    Check("heap.neighbour.intact", first);
    // A block that must move keeps its contents too.
    uint8_t* c = static_cast<uint8_t*>(HeapAllocate(10));
    for (int i = 0; i < 10; ++i) c[i] = static_cast<uint8_t>(i + 1);
    uint8_t* d = static_cast<uint8_t*>(HeapAllocate(10));
    uint8_t* moved = static_cast<uint8_t*>(HeapResize(c, 300));
    bool movedKept = moved != 0;
    for (int i = 0; movedKept && i < 10; ++i) movedKept = moved[i] == i + 1;
    Check("heap.resize.moves.keeps", movedKept && d != 0);
    HeapRelease(d);
    HeapRelease(a);
    // The 3000 bytes must come from the start of the 4000 just released, not from fresh memory.
    uint8_t* again = static_cast<uint8_t*>(HeapAllocate(3000));
    Check("heap.reuses.released", again == a);
    Check("heap.too.big", HeapAllocate(60000) == 0);
    uint8_t* still = static_cast<uint8_t*>(HeapAllocate(100));
    Check("heap.after.failure", still != 0);
    HeapRelease(still);
    HeapRelease(again);
    HeapRelease(moved);
    HeapRelease(grown);
    FarBlock far = FarAllocate(65024);
    Check("far.copy.buffer", far != NoFarBlock);
    // 65022 is the last word offset of the block: it covers bytes 65022 and 65023.
    FarPokeWord(far, 65022, 0xBEEF);
    CheckEqual("far.top.word", FarPeekWord(far, 65022), 0xBEEF);
    FarRelease(far);
    FarBlock second = FarAllocate(65024);
    // The old value of far is only compared here, not used to reach memory.
    CheckEqual("far.release.reuses", second, far);
    FarRelease(second);
}

// ----------------------------------------------------------------- keys

void KeyChecks() {
    uint8_t keys[4];
    // These reads use up standard input, so their order must match the key file.
    for (int i = 0; i < 4; ++i) keys[i] = ReadKeyByte();
    CheckEqual("keys.bytes", static_cast<uint32_t>(keys[0]) << 24 | keys[1] << 16 | keys[2] << 8 | keys[3],
               0x00501B0D);
    // The last byte of the key file, then its end, which reads as Esc for
    // as long as it is asked.
    CheckEqual("keys.last.byte", ReadKeyByte(), 'q');
    CheckEqual("keys.end.reads.escape", ReadKeyByte(), 27);
    CheckEqual("keys.end.stays", ReadKeyByte(), 27);
    WriteStdOut("one\ntwo\n");
    WriteStdOut("three");
}

}  // namespace

// The results file is open around all the checks. FileChecks releases its far block before
// MemoryChecks asks for one of the same size. Returns 0 when no check failed, else 3.
int Unit() {
    OpenResults();
    ConsoleChecks();
    FileChecks();
    DirectoryChecks();
    MemoryChecks();
    KeyChecks();
    CloseResults();
    return failures == 0 ? 0 : 3;
}

}  // namespace dostest
