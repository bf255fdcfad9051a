// SPY: a program run with INT 21h watched.
#include "tests/dos/dostest.h"

// What the INT 21h hook saw while the child ran.
extern "C" {
uint32_t spyOldVector;
uint16_t spyStampCount;
uint16_t spyStamps[16];  // time, date of each 57h AL=1
uint16_t spyLargestAllocation;  // paragraphs of the largest 48h request
uint16_t spyProgramParagraphs;  // the child's block at its 4Ch
uint16_t spyEnvironmentParagraphs;
uint16_t spyOpenCount;    // 3Ch, 3Dh and 5Bh requests
uint16_t spyCloseCount;   // 3Eh requests
uint16_t spyDeleteCount;  // 41h requests
uint32_t execSavedStackPointer;
uint16_t execSavedStackSegment;
void SpyEntry();
uint32_t SpyExec(const char* name, void* parameters);
}

// The hook runs on the child's stack with the child's DS; it addresses its
// own variables through CS (the tiny model's one segment) and then goes on
// to DOS's handler with every register as it found it.
asm(R"(
        .text
        .globl SpyEntry
SpyEntry:
        cmpw    $0x5701, %ax
        jne     1f
        pushw   %bx
        movw    %cs:spyStampCount, %bx
        cmpw    $8, %bx
        jae     2f
        shlw    $2, %bx
        movw    %cx, %cs:spyStamps(%bx)
        movw    %dx, %cs:spyStamps+2(%bx)
        incw    %cs:spyStampCount
2:      popw    %bx
        jmp     9f
1:      cmpb    $0x48, %ah
        jne     3f
        cmpw    %bx, %cs:spyLargestAllocation
        jae     9f
        movw    %bx, %cs:spyLargestAllocation
        jmp     9f
3:      cmpb    $0x4C, %ah
        jne     4f
        pushw   %es
        pushw   %bx
        movw    %ds, %bx
        decw    %bx
        movw    %bx, %es
        movw    %es:3, %bx
        movw    %bx, %cs:spyProgramParagraphs
        movw    %ds:0x2C, %bx
        decw    %bx
        movw    %bx, %es
        movw    %es:3, %bx
        movw    %bx, %cs:spyEnvironmentParagraphs
        popw    %bx
        popw    %es
        jmp     9f
4:      cmpb    $0x3E, %ah
        jne     5f
        incw    %cs:spyCloseCount
        jmp     9f
5:      cmpb    $0x41, %ah
        jne     6f
        incw    %cs:spyDeleteCount
        jmp     9f
6:      cmpb    $0x3C, %ah
        je      7f
        cmpb    $0x3D, %ah
        je      7f
        cmpb    $0x5B, %ah
        jne     9f
7:      incw    %cs:spyOpenCount
9:      .byte   0x2E, 0xFF, 0x2E
        .word   spyOldVector

        .globl SpyExec
SpyExec:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    %esp, %cs:execSavedStackPointer
        movw    %ss, %cs:execSavedStackSegment
        movl    24(%esp), %edx
        movl    28(%esp), %ebx
        movw    $0x4B00, %ax
        int     $0x21
        cli
        movw    %cs:execSavedStackSegment, %ss
        movl    %cs:execSavedStackPointer, %esp
        sti
        popw    %es
        popw    %ds
        movzwl  %ax, %eax
        jnc     1f
        orl     $0x10000, %eax
        jmp     2f
1:      xorl    %eax, %eax
2:      popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
)");

namespace dostest {

namespace {

struct __attribute__((packed)) ExecParameters {
    uint16_t environment;
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
};

uint16_t OwnSegment() {
    uint16_t segment;
    asm volatile("movw %%ds, %0" : "=r"(segment));
    return segment;
}

}  // namespace

// Runs `program` with INT 21h hooked and writes what the hook saw to `log`:
// the stamps the child set, its memory block and environment block at its
// end, its largest far request, and its exit code, which is also ours.
int Spy(const char* log, const char* program) {
    uint16_t oldSegment;
    {
        // 35h returns the vector in ES:BX; ES is put back at once.
        uint16_t ax = 0x3521, bx = 0;
        asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %%dx\n\tpopw %%es"
                     : "+a"(ax), "+b"(bx), "=d"(oldSegment) : : "memory");
        spyOldVector = static_cast<uint32_t>(oldSegment) << 16 | bx;
    }
    static const char tail[] = {0, 0x0D};
    ExecParameters parameters = {0, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(tail)),
                                 OwnSegment(), 0x5C, OwnSegment(), 0x6C, OwnSegment()};
    HookInterrupt(0x21, SpyEntry);
    uint32_t failed = SpyExec(program, &parameters);
    {
        uint16_t ax = 0x2521;
        uint16_t dx = static_cast<uint16_t>(spyOldVector);
        uint16_t ds = static_cast<uint16_t>(spyOldVector >> 16);
        asm volatile("pushw %%ds\n\tmovw %%cx, %%ds\n\tint $0x21\n\tpopw %%ds"
                     : "+a"(ax), "+d"(dx), "+c"(ds) : : "memory");
    }
    DosRegisters r = {};
    r.ax = 0x4D00;
    CallDos(&r);
    uint8_t exitCode = static_cast<uint8_t>(r.ax);
    results = CreateWriteHandle(log);
    Put("exec ");
    PutDecimal(failed);
    Put("\r\nexit ");
    PutDecimal(exitCode);
    for (int i = 0; i < spyStampCount && i < 8; ++i) {
        Put("\r\nstamp ");
        PutDecimal(spyStamps[2 * i]);
        Put(" ");
        PutDecimal(spyStamps[2 * i + 1]);
    }
    Put("\r\nprogram ");
    PutDecimal(static_cast<uint32_t>(spyProgramParagraphs) * 16);
    Put("\r\nenvironment ");
    PutDecimal(static_cast<uint32_t>(spyEnvironmentParagraphs) * 16);
    Put("\r\nfar ");
    PutDecimal(static_cast<uint32_t>(spyLargestAllocation) * 16);
    Put("\r\nopens ");
    PutDecimal(spyOpenCount);
    Put("\r\ncloses ");
    PutDecimal(spyCloseCount);
    Put("\r\ndeletes ");
    PutDecimal(spyDeleteCount);
    Put("\r\n");
    CloseFileHandle(results);
    return failed != 0 ? 99 : exitCode;
}

}  // namespace dostest
