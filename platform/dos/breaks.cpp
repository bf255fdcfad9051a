// Ctrl-C and Ctrl-Break belong to the program while it runs: they never end
// it and never hang it.
//
// DOS ends a program on either key through interrupt 23h, after it has
// echoed "^C" wherever the cursor is.  It looks for them in three places:
// a 03h at the head of the keyboard buffer, the BIOS's break flag (bit 7 of
// 0040:0071h, set by the keyboard BIOS on Ctrl-Break before it calls
// interrupt 1Bh), and, with BREAK ON, at the entry of every DOS call.  Some
// DOS versions keep answering 03h to every key read for as long as the BIOS
// flag stays set, so a program that ignores the 03h reads it for ever.
//
// So, before the screen is saved or a directory changed:
// - interrupt 23h is the program's own, which answers "go on" (IRET: DOS
//   repeats the call it was in).  DOS itself puts the parent's vector back
//   from the program segment prefix when the program ends.
// - interrupt 1Bh is the program's own, which clears the BIOS flag, so that
//   DOS never learns of a Ctrl-Break (the BIOS leaves a 0000h key behind,
//   which the key loops ignore).  The BIOS's vector comes back at the end.
// - BREAK is OFF for the run, so that DOS checks for 03h only inside the
//   character functions the program does not use for keys; the key reads
//   (07h) deliver a Ctrl-C as the byte 03h, which the key loops ignore.
//   The user's setting comes back at the end.
// A Ctrl-C typed during the copy waits in the keyboard buffer; it is taken
// out before the program writes a message or ends, so that the check DOS
// makes then finds nothing.
//
// Every way out passes through RestoreBreakHandling but one: a terminate
// answer that goes to DOS inside the critical-error call (where DOS allows
// no fail), where DOS allows none of the functions that set BREAK.  There
// the BIOS vector is written back at once, and the program's terminate
// address (PSP:0Ah), to which DOS jumps once it has ended the program, is
// pointed at a few bytes that set BREAK back and go on to the parent.
#include "platform/dos/internal.h"

// All of it is a few instructions round INT 21h, 16h and the vector table,
// written out here: the handlers run on whatever stack and segments the
// key found.  The C++ callers keep DS = ES = the program's segment.
extern "C" {
uint8_t breakHooked;          // the program's 1Bh is in, BREAK is OFF
uint8_t breakUserState;       // DOS's BREAK setting as the program found it
uint32_t breakBiosVector;     // interrupt 1Bh as the program found it
uint32_t breakParentAddress;  // the terminate address DOS gave the program
}

asm(R"(
        .text
BreakIgnoredEntry:                      # interrupt 23h: go on
        iretw

BreakKeyEntry:                          # interrupt 1Bh: forget the break
        calll   ClearBiosBreakFlag
        iretw

        .globl ClearBiosBreakFlag
ClearBiosBreakFlag:
        pushw   %ds
        pushw   $0x40
        popw    %ds
        andb    $0x7F, 0x71
        popw    %ds
        retl

        .globl InstallBreakHandling
InstallBreakHandling:
        movw    $0x2523, %ax
        movw    $BreakIgnoredEntry, %dx
        int     $0x21
        movw    $0x3300, %ax
        int     $0x21
        movb    %dl, breakUserState
        movw    $0x3301, %ax
        xorb    %dl, %dl
        int     $0x21
        pushw   %es
        pushw   $0
        popw    %es
        cli
        movl    %es:0x6C, %eax
        movl    %eax, breakBiosVector
        movw    $BreakKeyEntry, %es:0x6C
        movw    %cs, %es:0x6E
        sti
        popw    %es
        movb    $1, breakHooked
        jmp     ClearBiosBreakFlag

        .globl DropPendingBreaks
DropPendingBreaks:
        movb    $0x01, %ah
        int     $0x16
        jz      2f
        cmpb    $0x03, %al
        je      1f
        testw   %ax, %ax
        jnz     2f
1:      xorb    %ah, %ah
        int     $0x16
        jmp     DropPendingBreaks
2:      retl

# The BIOS's interrupt 1Bh back; carry set when it was back already.
BiosBreakVectorBack:
        cmpb    $0, breakHooked
        stc
        je      1f
        movb    $0, breakHooked
        pushw   %es
        pushw   $0
        popw    %es
        movl    breakBiosVector, %eax
        cli
        movl    %eax, %es:0x6C
        sti
        popw    %es
        clc
1:      retl

        .globl RestoreBreakHandling
RestoreBreakHandling:
        calll   DropPendingBreaks
        calll   BiosBreakVectorBack
        jc      1f
        movw    $0x3301, %ax
        movb    breakUserState, %dl
        int     $0x21
1:      retl

        .globl RestoreBreakHandlingAtEnd
RestoreBreakHandlingAtEnd:
        calll   BiosBreakVectorBack
        jc      1f
        movl    0x0A, %eax
        movl    %eax, breakParentAddress
        movw    $BreakStateAtEnd, 0x0A
        movw    %cs, 0x0C
1:      retl

# DOS comes here once it has ended the program, on the parent's stack; the
# program's memory is free but not yet reused.
BreakStateAtEnd:
        pushfw
        pushw   %ax
        pushw   %dx
        movw    $0x3301, %ax
        movb    %cs:breakUserState, %dl
        int     $0x21
        popw    %dx
        popw    %ax
        popfw
        ljmpw   *%cs:breakParentAddress
)");
