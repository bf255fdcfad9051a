// CRIT and TERM: INT 24h raised as DOS raises it, and what the entry
// hands back and keeps.
#include "tests/dos/dostest.h"

namespace dostest {

// What the registers held after INT 24h, lowest address first.
struct __attribute__((packed)) Probe {
    uint32_t ebx, ecx, edx, esi, edi, ebp;
    uint16_t es, fs, gs;
    uint32_t eax;
};

}  // namespace dostest

// Raises INT 24h as DOS does, AH carrying DOS's flags, with a known value
// in every other register, and records what came back.
extern "C" void RaiseCriticalProbe(uint32_t ax, dostest::Probe* out);
asm(R"(
        .text
        .globl RaiseCriticalProbe
RaiseCriticalProbe:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movw    $0x1111, %ax
        movw    %ax, %es
        movw    $0x2222, %ax
        movw    %ax, %fs
        movw    $0x3333, %ax
        movw    %ax, %gs
        movl    20(%esp), %eax
        movl    $0x11111111, %ebx
        movl    $0x22222222, %ecx
        movl    $0x33333333, %edx
        movl    $0x44444444, %esi
        movl    $0x55555555, %edi
        movl    $0x66666666, %ebp
        int     $0x24
        pushl   %eax
        pushw   %gs
        pushw   %fs
        pushw   %es
        pushl   %ebp
        pushl   %edi
        pushl   %esi
        pushl   %edx
        pushl   %ecx
        pushl   %ebx
        movw    %ds, %ax
        movw    %ax, %es
        movl    58(%esp), %edi
        movl    %esp, %esi
        movw    $34, %cx
        cld
        rep movsb
        addl    $34, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
)");

namespace dostest {

namespace {

const uint32_t FailRetryIgnore = 0x3800;
const uint32_t RetryOnly = 0x1000;

bool RegistersKept(const Probe& probe) {
    return probe.ebx == 0x11111111 && probe.ecx == 0x22222222 && probe.edx == 0x33333333 &&
           probe.esi == 0x44444444 && probe.edi == 0x55555555 && probe.ebp == 0x66666666 &&
           probe.es == 0x1111 && probe.fs == 0x2222 && probe.gs == 0x3333;
}

uint8_t screenBefore[4000];

// The screen now against `cells`, cell by cell.
bool ScreenIs(const uint8_t* cells) {
    for (int i = 0; i < 2000; ++i) {
        if (FarPeekWord(Video, static_cast<uint16_t>(2 * i)) != (cells[2 * i] | cells[2 * i + 1] << 8)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Keys: "x", "R"; "r"; Insert (0 82); Esc with no fail allowed.
int Critical() {
    OpenResults();
    ReadTextState(&StartupTextState);
    ScreenSave = static_cast<uint8_t*>(HeapAllocate(4000));
    ReadRect(1, 1, 80, 25, ScreenSave);

    SetTextWindow(5, 5, 30, 12);
    SetAttribute(0x3A);
    MoveCursor(7, 3);
    TextState entry;
    ReadTextState(&entry);
    Paint();
    ReadRect(1, 1, 80, 25, screenBefore);
    SetCriticalErrorDialog(DiskErrorDialog);
    HookInterrupt(CriticalErrorVector, CriticalErrorEntry);

    Probe probe = {};
    RaiseCriticalProbe(FailRetryIgnore | 0x01, &probe);
    CheckEqual("critical.retry.after.redraw", probe.eax & 0xFF, 1);
    Check("critical.registers.kept", RegistersKept(probe));
    Check("critical.retry.screen.back", ScreenIs(screenBefore));
    TextState after;
    ReadTextState(&after);
    Check("critical.retry.state.back", SameBytes(reinterpret_cast<const uint8_t*>(&entry),
                                                 reinterpret_cast<const uint8_t*>(&after),
                                                 sizeof entry));
    Check("critical.retry.no.termination", !dosTerminatePending);

    RaiseCriticalProbe(FailRetryIgnore, &probe);
    CheckEqual("critical.retry.lower.case", probe.eax & 0xFF, 1);
    RaiseCriticalProbe(FailRetryIgnore, &probe);
    CheckEqual("critical.retry.insert", probe.eax & 0xFF, 1);

    // Where DOS allows no fail, the terminate answer goes to DOS as it is.
    RaiseCriticalProbe(RetryOnly, &probe);
    CheckEqual("critical.terminate.without.fail", probe.eax & 0xFF, 2);
    Check("critical.terminate.without.fail.not.pending", !dosTerminatePending);
    Check("critical.terminate.registers.kept", RegistersKept(probe));
    CloseResults();
    return 0;
}

// Keys: Esc.  The terminate answer (fail, with the end of the run pending)
// is recorded in the BIOS's inter-application bytes, which outlive the
// program; the next DOS call ends it.
int Terminate() {
    SwitchDirectory("SUB");
    Paint();
    ConsoleStart();
    SetCursorShape(CursorHidden);
    ReadTextState(&StartupTextState);
    ScreenSave = static_cast<uint8_t*>(HeapAllocate(4000));
    ReadRect(1, 1, 80, 25, ScreenSave);
    SetTextWindow(20, 3, 60, 22);
    SetAttribute(0x4F);
    MoveCursor(3, 3);
    SetCriticalErrorDialog(DiskErrorDialog);
    HookInterrupt(CriticalErrorVector, CriticalErrorEntry);
    Probe probe = {};
    RaiseCriticalProbe(FailRetryIgnore, &probe);
    FarPokeWord(Bios, 0xF0, static_cast<uint16_t>(probe.eax & 0xFF));
    FarPokeWord(Bios, 0xF2, dosTerminatePending ? 0x5050 : 0);
    FarPokeWord(Bios, 0xF4, RegistersKept(probe) ? 0x4B4B : 0);
    QueryDriveNumber();
    FarPokeWord(Bios, 0xF6, 0xDEAD);  // not reached when the run ends above
    return 0;
}

}  // namespace dostest
