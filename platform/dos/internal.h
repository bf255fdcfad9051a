// Seams between the parts of the DOS platform layer: the one way into
// INT 21h, far memory access, and the start-up and end of the program.
#ifndef TOVREN_PLATFORM_DOS_INTERNAL_H
#define TOVREN_PLATFORM_DOS_INTERNAL_H

#include <stdint.h>

// Registers for one INT 21h call.  `ds` 0 means the program's own segment;
// any other value is loaded into DS for the call alone (DX then addresses
// that segment).  What DOS hands back in AX, BX, CX and DX is stored here.
struct DosRegisters {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
    uint16_t di;
    uint16_t ds;
};

// Every DOS call of the program goes through here.  True when DOS reports
// an error (carry set); the error code is then in `ax`.  When the
// critical-error entry has recorded a terminate answer during the call, the
// program ends here instead of returning (see critical.cpp).
bool CallDos(DosRegisters* registers);

// Ends the program at once through 4Ch with `status`; nothing is closed.
[[noreturn]] void DosExit(uint8_t status);

// critical.cpp: true while the critical-error entry runs the dialog.
extern volatile bool dosInCriticalError;
// critical.cpp: the end of a run that the dialog terminated, called by
// CallDos once DOS has returned from the failed call.
[[noreturn]] void FinishTermination();
extern volatile bool dosTerminatePending;
// critical.cpp: set by the first terminate answer; every later disk error
// then fails at once, without the dialog.
extern volatile bool dosTerminating;
// Closes the handles the program has open and removes the file
// MarkTemporaryFile named if the program made it and it is still there.
void RemoveTemporaryFile();

// breaks.cpp: Ctrl-C and Ctrl-Break made the program's own (its interrupt
// 23h and 1Bh, BREAK OFF), first of all.
extern "C" void InstallBreakHandling();
// breaks.cpp: the BIOS's interrupt 1Bh and the user's BREAK setting back,
// pending Ctrl-C keys dropped; for every end through 4Ch.
extern "C" void RestoreBreakHandling();
// breaks.cpp: the same for an end that DOS makes inside the critical-error
// call: the vector at once, BREAK once DOS has ended the program.
extern "C" void RestoreBreakHandlingAtEnd();
// breaks.cpp: Ctrl-C and the Ctrl-Break key at the head of the keyboard
// buffer taken out, before DOS can look for them.
extern "C" void DropPendingBreaks();
// breaks.cpp: bit 7 of 0040:0071h, the BIOS's record of a Ctrl-Break.
extern "C" void ClearBiosBreakFlag();

// console.cpp: takes the console over as the program finds it.
void ConsoleStart();

// heap.cpp: the near heap starts empty at the end of the stack.
void HeapStart();
// heap.cpp: the paragraphs of the program's own block now.
uint16_t ProgramParagraphs();

// services.cpp: learns whether standard input is a file and how much of it
// is left, while DOS still answers such questions (see ReadKeyByte).
void StartInput();

// services.cpp: closes the streams still open.
void CloseAllStreams();

// Far memory: byte and word access, and copies between the program's
// segment and another one.  Segment registers are put back before each
// returns; every operand travels in a register.
inline uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es\n\tmovw %%ax, %%es\n\tmovb %%es:(%%bx), %%al\n\tpopw %%es"
                 : "=a"(value)
                 : "a"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("pushw %%es\n\tmovw %%ax, %%es\n\tmovw %%es:(%%bx), %%ax\n\tpopw %%es"
                 : "=a"(value)
                 : "a"(segment), "b"(offset)
                 : "memory");
    return value;
}

inline void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("pushw %%es\n\tmovw %%ax, %%es\n\tmovw %%dx, %%es:(%%bx)\n\tpopw %%es"
                 :
                 : "a"(segment), "b"(offset), "d"(value)
                 : "memory");
}

inline void CopyToFar(uint16_t segment, uint16_t offset, const void* source, uint16_t count) {
    uint16_t from = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(source));
    asm volatile("pushw %%es\n\tmovw %%ax, %%es\n\trep movsb\n\tpopw %%es"
                 : "+S"(from), "+D"(offset), "+c"(count)
                 : "a"(segment)
                 : "memory");
}

inline void CopyFromFar(void* destination, uint16_t segment, uint16_t offset, uint16_t count) {
    uint16_t to = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(destination));
    asm volatile("pushw %%ds\n\tmovw %%ax, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+S"(offset), "+D"(to), "+c"(count)
                 : "a"(segment)
                 : "memory");
}

// Moves `count` bytes inside one far segment, from lower to higher
// addresses (safe when the target lies below the source).
inline void MoveWithinFar(uint16_t segment, uint16_t to, uint16_t from, uint16_t count) {
    asm volatile("pushw %%ds\n\tpushw %%es\n\tmovw %%ax, %%ds\n\tmovw %%ax, %%es\n\t"
                 "rep movsb\n\tpopw %%es\n\tpopw %%ds"
                 : "+S"(from), "+D"(to), "+c"(count)
                 : "a"(segment)
                 : "memory");
}

#endif
