// The critical-error interrupt (24h) and the end of a run that the disk-error
// dialog terminates.
//
// DOS calls the entry inside the program's own failing INT 21h call, on a
// stack of its own, with its own work half done.  Inside that call DOS
// allows nothing but its console functions, yet a terminated run has to
// change to the root directory first (3Bh).  So the entry never hands DOS
// the "terminate" answer: when the dialog answers terminate it records that,
// and answers "fail" (3) instead.  DOS then finishes the failing call
// properly and returns with carry set to CallDos, which sees the record and
// ends the run from there, outside the critical-error call: the change to
// the root directory if the dialog asked for it, the normal cursor, and 4Ch
// with status 2.  Only where DOS does not accept "fail" for the error (bit 3
// of AH clear on entry) does the dialog's answer go to DOS unchanged; DOS
// then ends the program inside the call, without the change of directory,
// and the user's Ctrl-Break vector and BREAK setting come back through
// RestoreBreakHandlingAtEnd (breaks.cpp), which needs no DOS call here.
//
// One terminate answer ends the run.  From then on every disk error, met by
// the clean-up on the way out (the close and delete of the copy's files,
// the change to the root), fails at once without another dialog, so a disk
// that stays out cannot hold the program in a chain of dialogs.
#include "platform/console.h"
#include "platform/dos/internal.h"
#include "platform/services.h"

volatile bool dosInCriticalError = false;
volatile bool dosTerminatePending = false;
volatile bool dosTerminating = false;

namespace {

const uint8_t FailAllowed = 0x08;  // in AH as DOS calls the entry
const uint8_t TerminateStatus = 2;

bool rootRequested = false;

}  // namespace

// What the entry hands over: DOS's SS:ESP at the call, the flags DOS passed
// in AH, and the stack the dialog runs on (the compiled code needs SS equal
// to DS and an ESP below 64 KiB, which DOS's stack does not give).
extern "C" {
uint16_t criticalDosStackSegment;
uint32_t criticalDosStackPointer;
uint8_t criticalDosFlags;
const int CriticalStackSize = 2048;
uint8_t criticalStack[CriticalStackSize] __attribute__((aligned(4)));
}

// Interrupts on; every register but AX saved on DOS's stack; the program's
// segment (CS, where the vector points) into DS and ES; the dialog on the
// private stack; everything restored; IRET with the answer in AL.
asm(R"(
        .text
        .globl CriticalErrorEntry
CriticalErrorEntry:
        sti
        pushl   %ebx
        pushl   %ecx
        pushl   %edx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movb    %ah, criticalDosFlags
        movw    %ss, criticalDosStackSegment
        movl    %esp, criticalDosStackPointer
        movw    %bx, %ss
        movl    $criticalStack+2048, %esp
        cld
        calll   CriticalAnswer
        movw    criticalDosStackSegment, %bx
        movw    %bx, %ss
        movl    criticalDosStackPointer, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %edx
        popl    %ecx
        popl    %ebx
        iretw
)");

static_assert(CriticalStackSize == 2048, "the entry's stack top above names this size");

namespace {
CriticalErrorDialog criticalDialog = 0;
}  // namespace

void SetCriticalErrorDialog(CriticalErrorDialog dialog) { criticalDialog = dialog; }

// Runs the dialog and turns its answer into the one DOS gets.
extern "C" uint8_t CriticalAnswer() {
    bool failAllowed = (criticalDosFlags & FailAllowed) != 0;
    if (dosTerminating || criticalDialog == 0) {
        if (failAllowed) return AnswerFail;
        RestoreBreakHandlingAtEnd();
        return AnswerTerminate;
    }
    dosInCriticalError = true;
    uint8_t answer = criticalDialog();
    dosInCriticalError = false;
    if (answer == AnswerTerminate && failAllowed) {
        dosTerminatePending = true;
        dosTerminating = true;
        answer = AnswerFail;
    }
    if (answer == AnswerTerminate) RestoreBreakHandlingAtEnd();
    return answer;
}

// Inside the critical-error call the change waits for FinishTermination;
// anywhere else it is made at once.
void SwitchToRootAtExit() {
    if (dosInCriticalError) {
        rootRequested = true;
    } else {
        SwitchDirectory("\\");
    }
}

// Runs once: the DOS calls made here that meet a disk error fail at once
// (dosTerminating stays set), and with nothing pending CallDos returns them
// to their callers here instead of coming back.
void FinishTermination() {
    dosTerminatePending = false;
    // The temporary file's path is relative to the current directory, so it
    // goes before the change to the root.
    RemoveTemporaryFile();
    if (rootRequested) {
        rootRequested = false;
        SwitchDirectory("\\");
    }
    SetCursorShape(CursorNormal);
    DosExit(TerminateStatus);
}
