// The program's start.  DOS has loaded the image at PSP:0100h with CS = DS =
// ES = SS = PSP.  The start-up code first makes sure it runs on an 80386 or
// later (with a message and status 1 otherwise), then moves the stack to the
// program's own, clears the upper half of ESP (the compiled code addresses
// through all of it), zeroes the uninitialised data (DOS leaves old bytes
// there) and calls DosEntry, which hands the memory past the stack back to
// DOS, runs the constructors of global objects and calls the program.
#include <stdint.h>

#include "platform/console.h"
#include "platform/dos/internal.h"
#include "platform/dos/start.h"
#include "platform/services.h"

asm(R"(
        .section .text.start, "ax"
        .globl _start
_start:
        # Everything after the processor test uses 386 instructions, so the
        # test itself is 8086 code: FLAGS bits 12-15 are always set on an
        # 8086/80186 and always clear in real mode on an 80286.
        pushfw
        popw    %bx
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      2f
        movw    %bx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        testw   $0xF000, %ax
        jnz     3f
2:      movw    %cs, %ax
        movw    %ax, %ds
        movw    $4f, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
4:      .ascii  "SETUP needs an 80386 or later processor.\r\n$"
3:      cli
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        xorl    %ebp, %ebp
        calll   DosEntry
1:      hlt
        jmp     1b
        .previous
)");

typedef void (*Constructor)();
extern "C" Constructor __init_array_start[];
extern "C" Constructor __init_array_end[];

extern "C" [[noreturn]] void DosEntry() {
    InstallBreakHandling();
    HeapStart();
    for (Constructor* at = __init_array_start; at != __init_array_end; ++at) (*at)();
    ConsoleStart();
    StartInput();
    EndProgram(ProgramMain());
}
