// DOSTEST.EXE's check framework: results written through DOS itself,
// one line per check, and the words of the command line.
#include "tests/dos/dostest.h"

namespace dostest {

// Checks send their text piece by piece to the handle in `results`; nothing is buffered here, so a
// run that stops midway leaves the earlier pieces written. Each failed check adds one to
// `failures`. OpenResults must come before the first check and CloseResults after the last, unless
// a command sets `results` itself. SplitCommandLine stands apart and fills `words` and
// `wordCount`.
FileHandle results = -1;
int failures = 0;
bool dosKeepsAttributes = true;
uint32_t dosTestDrive = 2;
int dosOtherDrive = 25;
char dosProgramDrive = 'C';

void WriteNear(FileHandle handle, const char* bytes, int count) {
    DosRegisters r = {};
    r.ax = 0x4000;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(count);
    // DOS takes the buffer as DS:DX and only the offset is set here, so the bytes must lie in the
    // program's own data segment.
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes));
    CallDos(&r);
}

void Put(const char* text) { WriteNear(results, text, TextLength(text)); }

void PutHex(uint32_t value) {
    // Eight digits, "0x" and the final zero need 11 of the 12 bytes. Filling runs backwards
    // because the low digit comes first: 1Fh is stored as F, 1, x, 0.
    char digits[12];
    int at = 11;
    digits[at] = 0;
    do {
        digits[--at] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    Put(digits + at);
}

void Check(const char* name, bool ok) {
    Put(ok ? "PASS " : "FAIL ");
    Put(name);
    Put("\r\n");
    if (!ok) ++failures;
}

void CheckEqual(const char* name, uint32_t got, uint32_t want) {
    if (got == want) {
        Check(name, true);
        return;
    }
    Put("FAIL ");
    Put(name);
    Put(" got ");
    PutHex(got);
    Put(" want ");
    PutHex(want);
    Put("\r\n");
    ++failures;
}

void CheckText(const char* name, const char* got, const char* want) {
    if (SameText(got, want)) {
        Check(name, true);
        return;
    }
    Put("FAIL ");
    Put(name);
    Put(" got '");
    Put(got);
    Put("' want '");
    Put(want);
    Put("'\r\n");
    ++failures;
}

void OpenResults() { results = CreateWriteHandle("RESULT.TXT"); }

void CloseResults() {
    Put("DONE\r\n");
    CloseFileHandle(results);
}

void PutDecimal(uint32_t value) {
    char digits[12];
    int at = 11;
    digits[at] = 0;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    Put(digits + at);
}

namespace {
char commandLine[128];
}  // namespace

char* words[8];
int wordCount = 0;

void SplitCommandLine() {
    const volatile uint8_t* tail = reinterpret_cast<const volatile uint8_t*>(0x80);
    int length = tail[0];
    for (int i = 0; i < length && i < 126; ++i) commandLine[i] = static_cast<char>(tail[1 + i]);
    commandLine[length < 126 ? length : 126] = 0;
    char* at = commandLine;
    // Words are not copied: the blank after each is zeroed in place, so " DUMP A" gives "DUMP" and
    // "A", both pointing into commandLine.
    while (*at != 0 && wordCount < 8) {
        while (*at == ' ' || *at == '\t') *at++ = 0;
        if (*at == 0 || *at == '\r') break;
        words[wordCount++] = at;
        while (*at != 0 && *at != ' ' && *at != '\t' && *at != '\r') ++at;
        if (*at == '\r') *at = 0;
    }
}

}  // namespace dostest
