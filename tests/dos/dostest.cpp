// DOSTEST.EXE: the DOS platform layer checked from inside DOS.  Built like
// SETUP.EXE (same layer, same core), with its own ProgramMain.  The first
// word of the command line picks what it does:
//
//   UNIT [KEEPSNONE] [ON x OTHER y FROM z]
//                 console, file, directory, memory and key checks; one line
//                 per check in RESULT.TXT ("PASS name" or "FAIL name ...")
//                 and a last line "DONE".  Also writes two lines to standard
//                 output and reads four key bytes from standard input.
//   CRIT          raises INT 24h itself, as DOS would, and checks what the
//                 entry hands back and keeps (keys from standard input);
//                 results in RESULT.TXT as for UNIT.
//   TERM          draws a known screen, enters SUB, raises INT 24h and
//                 leaves the rest to the terminate path (key Esc).
//   PAINT         fills the screen with a known pattern, cursor at (5,7).
//   DUMP name     the screen, cursor, cursor shape, the BIOS's inter-
//                 application bytes and the current directories, to `name`.
//   STAMP names   "NAME time date size" for each file on standard output.
//   VIDEO kind    a video state to start SETUP on (states.h).
//   STATE name    video state, BREAK, vectors, directory and cells to `name`.
//   SPY log prog  runs `prog` with INT 21h watched; what it saw to `log`:
//                 the stamps set, memory, and the open, close and delete
//                 requests made.
#include "base/text.h"
#include "platform/console.h"
#include "platform/dos/internal.h"
#include "platform/services.h"
#include "setup/flow.h"
#include "setup/routines.h"
#include "ui/dialog.h"
#include "tests/dos/states.h"

namespace {

// ------------------------------------------------------------- plumbing

const uint16_t Video = 0xB800;
const uint16_t Bios = 0x40;

FileHandle results = -1;
int failures = 0;
// DOSBox keeps neither the attributes nor the stamps set on a folder it
// mounts from the host (it reports success and forgets them); the host
// test says so with the word KEEPSNONE, and those checks are then skipped.
bool dosKeepsAttributes = true;
// Where UNIT runs: in DOSBox from C:\ with a Z: drive; elsewhere the host
// test names the drives (see ProgramMain).
uint32_t dosTestDrive = 2;
int dosOtherDrive = 25;
char dosProgramDrive = 'C';

void WriteNear(FileHandle handle, const char* bytes, int count) {
    DosRegisters r = {};
    r.ax = 0x4000;
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(count);
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(bytes));
    CallDos(&r);
}

void Put(const char* text) { WriteNear(results, text, TextLength(text)); }

void PutHex(uint32_t value) {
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

uint16_t Cell(int column, int row) {
    return FarPeekWord(Video, static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
}

void SetCell(int column, int row, uint16_t cell) {
    FarPokeWord(Video, static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2), cell);
}

// The BIOS's idea of the cursor on page 0: column and row from 1.
int BiosCursorColumn() { return (FarPeekWord(Bios, 0x50) & 0xFF) + 1; }
int BiosCursorRow() { return (FarPeekWord(Bios, 0x50) >> 8) + 1; }

bool SameBytes(const uint8_t* a, const uint8_t* b, int count) {
    for (int i = 0; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Every cell of the screen different, blink bits clear.
void Paint() {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            int i = (row - 1) * 80 + column - 1;
            SetCell(column, row, static_cast<uint16_t>(((0x10 + i % 0x60) << 8) | ('A' + i % 26)));
        }
    }
    uint16_t ax = 0x0200, bx = 0, dx = 0x0604;  // row 7, column 5
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "ecx", "memory");
}

// Command-line words from the program segment prefix (offset 80h).
char commandLine[128];
char* words[8];
int wordCount = 0;

void SplitCommandLine() {
    const volatile uint8_t* tail = reinterpret_cast<const volatile uint8_t*>(0x80);
    int length = tail[0];
    for (int i = 0; i < length && i < 126; ++i) commandLine[i] = static_cast<char>(tail[1 + i]);
    commandLine[length < 126 ? length : 126] = 0;
    char* at = commandLine;
    while (*at != 0 && wordCount < 8) {
        while (*at == ' ' || *at == '\t') *at++ = 0;
        if (*at == 0 || *at == '\r') break;
        words[wordCount++] = at;
        while (*at != 0 && *at != ' ' && *at != '\t' && *at != '\r') ++at;
        if (*at == '\r') *at = 0;
    }
}

// ------------------------------------------------------------- console

void ConsoleChecks() {
    SetAttribute(0x1E);
    SetTextWindow(10, 5, 20, 8);
    ClearTextWindow();
    CheckEqual("window.clear.cell", Cell(10, 5), 0x1E20);
    CheckEqual("window.clear.corner", Cell(20, 8), 0x1E20);
    SetCell(9, 5, 0x0758);
    SetCell(21, 8, 0x0759);
    CheckEqual("window.clear.cursor", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 101);
    CheckEqual("window.bios.cursor",
               static_cast<uint32_t>(BiosCursorColumn() * 100 + BiosCursorRow()), 1005);

    WriteText("AB");
    CheckEqual("write.cells", Cell(10, 5) | (static_cast<uint32_t>(Cell(11, 5)) << 16),
               0x1E421E41);
    CheckEqual("write.cursor", static_cast<uint32_t>(CursorColumn()), 3);
    CheckEqual("write.bios.cursor", static_cast<uint32_t>(BiosCursorColumn()), 12);

    MoveCursor(11, 1);
    WriteChar('X');
    CheckEqual("autoscroll.on.cell", Cell(20, 5), 0x1E58);
    CheckEqual("autoscroll.on.wraps", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 102);

    SetAutoScroll(false);
    MoveCursor(11, 2);
    WriteChar('Y');
    CheckEqual("autoscroll.off.cell", Cell(20, 6), 0x1E59);
    CheckEqual("autoscroll.off.same.row",
               static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 102);
    MoveCursor(11, 4);
    WriteChar('W');
    CheckEqual("autoscroll.off.no.scroll", Cell(20, 8), 0x1E57);
    CheckEqual("autoscroll.off.corner.cursor",
               static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 104);
    SetAutoScroll(true);

    MoveCursor(5, 3);
    WriteChar(8);
    CheckEqual("backspace", static_cast<uint32_t>(CursorColumn()), 4);
    MoveCursor(1, 3);
    WriteChar(8);
    CheckEqual("backspace.left.edge", static_cast<uint32_t>(CursorColumn()), 1);
    MoveCursor(6, 2);
    WriteChar(13);
    CheckEqual("carriage.return", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 102);
    MoveCursor(6, 2);
    WriteChar(10);
    CheckEqual("line.feed", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 603);
    uint16_t before = Cell(15, 7);
    MoveCursor(5, 3);
    WriteChar(7);
    CheckEqual("bell.cursor", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 503);
    CheckEqual("bell.cell", Cell(15, 7), before);

    // Rows 1-4 of the window get 1-4 in column 1; a line feed on the bottom
    // row scrolls them up and blanks the bottom in the current attribute.
    for (int row = 1; row <= 4; ++row) {
        MoveCursor(1, row);
        WriteChar(static_cast<uint8_t>('0' + row));
    }
    SetAttribute(0x2F);
    MoveCursor(3, 4);
    WriteChar(10);
    CheckEqual("scroll.cursor", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 304);
    CheckEqual("scroll.row1", Cell(10, 5), 0x1E32);
    CheckEqual("scroll.row3", Cell(10, 7), 0x1E34);
    CheckEqual("scroll.bottom.blank", Cell(10, 8), 0x2F20);
    CheckEqual("scroll.bottom.blank.right", Cell(20, 8), 0x2F20);
    CheckEqual("scroll.outside.left", Cell(9, 5), 0x0758);
    CheckEqual("scroll.outside.right", Cell(21, 8), 0x0759);

    MoveCursor(11, 4);
    WriteChar('Z');
    CheckEqual("wrap.bottom.scrolls", Cell(20, 7), 0x2F5A);
    CheckEqual("wrap.bottom.cursor", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 104);

    MoveCursor(3, 2);
    WriteText("a\nb");
    CheckEqual("text.line.feed.keeps.column", Cell(13, 7), 0x2F62);

    MoveCursor(2, 2);
    MoveCursor(12, 1);
    MoveCursor(1, 5);
    MoveCursor(0, 1);
    CheckEqual("move.outside.ignored", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 202);

    SetTextWindow(30, 5, 20, 8);
    SetTextWindow(70, 20, 81, 25);
    SetTextWindow(1, 0, 10, 10);
    TextState state;
    ReadTextState(&state);
    CheckEqual("window.bad.ignored",
               static_cast<uint32_t>(state.left << 24 | state.top << 16 | state.right << 8 | state.bottom),
               0x0A051408);
    CheckEqual("state.cursor", static_cast<uint32_t>(state.cursorColumn * 100 + state.cursorRow), 202);
    CheckEqual("state.attribute", state.attribute, 0x2F);
    CheckEqual("state.mode", state.videoMode, 3);
    CheckEqual("state.size", static_cast<uint32_t>(state.screenColumns * 100 + state.screenRows), 8025);

    SetAttribute(0x9E);
    SetForeground(4);
    ReadTextState(&state);
    CheckEqual("foreground.bits", state.attribute, 0x14);
    SetAttribute(0x94);
    SetBackground(7);
    ReadTextState(&state);
    CheckEqual("background.bits", state.attribute, 0xF4);

    // Rectangles ignore the window.
    uint8_t cells[6 * 3 * 2];
    for (int i = 0; i < 36; ++i) cells[i] = static_cast<uint8_t>(0x30 + i);
    WriteRect(75, 23, 80, 25, cells);
    CheckEqual("rect.write.first", Cell(75, 23), 0x3130);
    CheckEqual("rect.write.last", Cell(80, 25), 0x5352);
    CheckEqual("rect.write.second.row", Cell(75, 24), 0x3D3C);
    uint8_t back[36] = {};
    Check("rect.read", ReadRect(75, 23, 80, 25, back) && SameBytes(back, cells, 36));
    uint8_t untouched[4] = {1, 2, 3, 4};
    Check("rect.read.reversed", !ReadRect(5, 5, 4, 5, untouched) && untouched[0] == 1);
    Check("rect.read.offscreen", !ReadRect(79, 24, 81, 25, untouched) && untouched[0] == 1);
    Check("rect.read.row0", !ReadRect(1, 0, 2, 1, untouched) && untouched[0] == 1);
    uint16_t edge = Cell(1, 1);
    WriteRect(0, 1, 1, 1, cells);
    CheckEqual("rect.write.offscreen.ignored", Cell(1, 1), edge);

    SetCursorShape(CursorHidden);
    CheckEqual("cursor.hidden", FarPeekWord(Bios, 0x60) & 0x2000, 0x2000);
    SetCursorShape(CursorNormal);
    CheckEqual("cursor.normal", FarPeekWord(Bios, 0x60), 0x0607);

    SetTextWindow(1, 1, 80, 25);
    SetAttribute(0x07);
    ClearTextWindow();
}

// --------------------------------------------------------------- files

int32_t WriteBytes(FileHandle handle, FarBlock buffer, const char* bytes, uint16_t count) {
    CopyToFar(buffer, 0, bytes, count);
    return WriteHandle(handle, buffer, count);
}

uint32_t FileSize(const char* name) {
    FileHandle handle = OpenReadHandle(name);
    if (handle == -1) return 0xFFFFFFFF;
    DosRegisters r = {};
    r.ax = 0x4202;
    r.bx = static_cast<uint16_t>(handle);
    CallDos(&r);
    CloseFileHandle(handle);
    return (static_cast<uint32_t>(r.dx) << 16) | r.ax;
}

void SetAttributes(const char* name, uint16_t attributes) {
    DosRegisters r = {};
    r.ax = 0x4301;
    r.cx = attributes;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    CallDos(&r);
}

void MakeDirectory(const char* name) {
    DosRegisters r = {};
    r.ax = 0x3900;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    CallDos(&r);
}

void MakeFile(FarBlock buffer, const char* name, const char* bytes) {
    FileHandle handle = CreateWriteHandle(name);
    WriteBytes(handle, buffer, bytes, static_cast<uint16_t>(TextLength(bytes)));
    CloseFileHandle(handle);
}

// Which of the names A.COM ... a search for *.COM with `attributes` finds,
// as a bit mask (bit 0 A.COM, 1 H.COM, 2 R.COM, 3 D.COM, 4 S.COM).
uint32_t SearchMask(uint8_t attributes, bool* namesOk) {
    static const char* const names[] = {"A.COM", "H.COM", "R.COM", "D.COM", "S.COM"};
    uint32_t mask = 0;
    MatchRecord record;
    for (int found = SearchFirstMatch("*.COM", attributes, &record); found == 0;
         found = SearchNextMatch(&record)) {
        bool known = false;
        for (int i = 0; i < 5; ++i) {
            if (SameText(record.name, names[i])) {
                mask |= 1u << i;
                known = true;
            }
        }
        if (!known) *namesOk = false;
    }
    return mask;
}

void FileChecks() {
    FarBlock buffer = FarAllocate(65024);
    Check("far.allocate", buffer != NoFarBlock);

    // Streams: 0Dh dropped, 1Ah ends the data, a seek starts afresh.
    FileHandle handle = CreateWriteHandle("STREAM.TXT");
    Check("create", handle != -1);
    CheckEqual("write.count", static_cast<uint32_t>(WriteBytes(handle, buffer, "AB\r\nC\x1A" "D", 7)), 7);
    CloseFileHandle(handle);
    TextStream* stream = OpenReadStream("STREAM.TXT");
    Check("stream.open", stream != 0);
    char text[16] = {};
    CheckEqual("stream.read.count", static_cast<uint32_t>(ReadStream(stream, text, 10)), 4);
    CheckText("stream.read.bytes", text, "AB\nC");
    CheckEqual("stream.after.eof", static_cast<uint32_t>(ReadStream(stream, text, 10)), 0);
    CheckEqual("stream.seek", static_cast<uint32_t>(SeekStream(stream, 6)), 0);
    char one[4] = {};
    CheckEqual("stream.seek.past.eof.mark", static_cast<uint32_t>(ReadStream(stream, one, 3)), 1);
    CheckText("stream.seek.byte", one, "D");
    SeekStream(stream, 2);
    char two[4] = {};
    ReadStream(stream, two, 1);
    CheckText("stream.drops.cr", two, "\n");
    CloseStream(stream);
    Check("stream.open.missing", OpenReadStream("NOSUCH.TXT") == 0);

    // A stream over a long file: the buffer refills.
    handle = CreateWriteHandle("LONG.TXT");
    static char longText[301];
    for (int i = 0; i < 300; ++i) longText[i] = static_cast<char>('a' + i % 26);
    WriteBytes(handle, buffer, longText, 300);
    CloseFileHandle(handle);
    stream = OpenReadStream("LONG.TXT");
    static char longBack[301];
    CheckEqual("stream.long.count", static_cast<uint32_t>(ReadStream(stream, longBack, 300)), 300);
    Check("stream.long.bytes", SameBytes(reinterpret_cast<const uint8_t*>(longBack),
                                         reinterpret_cast<const uint8_t*>(longText), 300));
    CloseStream(stream);

    // Far reads, the end, a bad handle.
    handle = OpenReadHandle("STREAM.TXT");
    Check("open.read", handle != -1);
    CheckEqual("read.far.count", static_cast<uint32_t>(ReadHandle(handle, buffer, 100)), 7);
    char farBack[8] = {};
    CopyFromFar(farBack, buffer, 0, 7);
    Check("read.far.bytes", SameBytes(reinterpret_cast<const uint8_t*>(farBack),
                                      reinterpret_cast<const uint8_t*>("AB\r\nC\x1A" "D"), 7));
    CheckEqual("read.at.end", static_cast<uint32_t>(ReadHandle(handle, buffer, 100)), 0);
    CloseFileHandle(handle);
    CheckEqual("read.bad.handle", static_cast<uint32_t>(ReadHandle(99, buffer, 10)), 0xFFFFFFFF);
    CheckEqual("open.missing", static_cast<uint32_t>(OpenReadHandle("NOSUCH.TXT")), 0xFFFFFFFF);

    // A write of 0 bytes cuts the file at the current position.
    handle = CreateWriteHandle("CUT.TXT");
    WriteBytes(handle, buffer, "0123456789", 10);
    DosRegisters r = {};
    r.ax = 0x4200;
    r.bx = static_cast<uint16_t>(handle);
    r.dx = 4;
    CallDos(&r);
    CheckEqual("write.zero.result", static_cast<uint32_t>(WriteHandle(handle, buffer, 0)), 0);
    CloseFileHandle(handle);
    CheckEqual("write.zero.truncates", FileSize("CUT.TXT"), 4);
    handle = CreateWriteHandle("CUT.TXT");
    CloseFileHandle(handle);
    CheckEqual("create.cuts.existing", FileSize("CUT.TXT"), 0);

    // Stamps: set after the last write, they survive the close.
    FileStamp stamp = {static_cast<uint16_t>(13 << 11 | 37 << 5 | 21),
                       static_cast<uint16_t>((1994 - 1980) << 9 | 7 << 5 | 15)};
    handle = CreateWriteHandle("STAMP.TXT");
    WriteBytes(handle, buffer, "x", 1);
    CheckEqual("stamp.set", static_cast<uint32_t>(SetFileStamp(handle, &stamp)), 0);
    CloseFileHandle(handle);
    handle = OpenReadHandle("STAMP.TXT");
    FileStamp read = {};
    CheckEqual("stamp.get", static_cast<uint32_t>(GetFileStamp(handle, &read)), 0);
    CloseFileHandle(handle);
    if (dosKeepsAttributes) {
        CheckEqual("stamp.survives.close", static_cast<uint32_t>(read.date) << 16 | read.time,
                   static_cast<uint32_t>(stamp.date) << 16 | stamp.time);
    } else {
        Put("SKIP stamp.survives.close\r\n");
    }
    CheckEqual("stamp.bad.handle", static_cast<uint32_t>(GetFileStamp(99, &read)), 0xFFFFFFFF);

    // 5Bh makes only new files; 68h commits; the version holds the size
    // and leaves the position where it was.
    CheckEqual("create.new.taken", static_cast<uint32_t>(static_cast<int32_t>(CreateNewHandle("CUT.TXT"))),
               static_cast<uint32_t>(static_cast<int32_t>(NameTaken)));
    handle = CreateNewHandle("NEW5B.TXT");
    Check("create.new.made", handle >= 0);
    WriteBytes(handle, buffer, "12345", 5);
    CheckEqual("commit", static_cast<uint32_t>(CommitFile(handle)), 0);
    FileVersion version = {};
    CheckEqual("version.get", static_cast<uint32_t>(GetFileVersion(handle, &version)), 0);
    CheckEqual("version.size", version.size, 5);
    WriteBytes(handle, buffer, "6", 1);
    CloseFileHandle(handle);
    CheckEqual("version.keeps.position", FileSize("NEW5B.TXT"), 6);
    CheckEqual("create.new.again", static_cast<uint32_t>(static_cast<int32_t>(CreateNewHandle("NEW5B.TXT"))),
               static_cast<uint32_t>(static_cast<int32_t>(NameTaken)));
    DeleteFile("NEW5B.TXT");
    // A directory under the name takes it as well.
    MakeDirectory("DIR5B.$$$");
    CheckEqual("create.new.taken.by.directory",
               static_cast<uint32_t>(static_cast<int32_t>(CreateNewHandle("DIR5B.$$$"))),
               static_cast<uint32_t>(static_cast<int32_t>(NameTaken)));

    // Attributes, delete, replace.
    MakeFile(buffer, "A.COM", "a");
    MakeFile(buffer, "H.COM", "h");
    MakeFile(buffer, "R.COM", "r");
    MakeFile(buffer, "S.COM", "s");
    MakeDirectory("D.COM");
    SetAttributes("H.COM", AttributeHidden);
    SetAttributes("R.COM", AttributeReadOnly);
    SetAttributes("S.COM", AttributeSystem);
    CheckEqual("attributes.directory", static_cast<uint32_t>(GetFileAttributes("D.COM")) & 0x10, 0x10);
    CheckEqual("attributes.missing", static_cast<uint32_t>(GetFileAttributes("NONE.COM")), 0xFFFFFFFF);
    bool namesOk = true;
    if (dosKeepsAttributes) {
        CheckEqual("attributes.read.only", static_cast<uint32_t>(GetFileAttributes("R.COM")) & 0x17, 1);
        CheckEqual("search.plain", SearchMask(0, &namesOk), 0x05);
        CheckEqual("search.hidden", SearchMask(AttributeHidden, &namesOk), 0x07);
        CheckEqual("search.directory", SearchMask(AttributeDirectory, &namesOk), 0x0D);
        CheckEqual("search.system", SearchMask(AttributeSystem, &namesOk), 0x15);
    } else {
        Put("SKIP attributes.read.only\r\nSKIP search.hidden\r\nSKIP search.system\r\n");
        CheckEqual("search.plain", SearchMask(0, &namesOk), 0x17);
        CheckEqual("search.directory", SearchMask(AttributeDirectory, &namesOk), 0x1F);
    }
    Check("search.names", namesOk);
    MatchRecord record;
    Check("search.none", SearchFirstMatch("*.XYZ", 0, &record) != 0);
    CheckEqual("search.record.size", SearchFirstMatch("LONG.TXT", 0, &record) == 0 ? record.size : 0, 300);

    CheckEqual("delete", static_cast<uint32_t>(DeleteFile("A.COM")), 0);
    CheckEqual("delete.gone", static_cast<uint32_t>(GetFileAttributes("A.COM")), 0xFFFFFFFF);
    CheckEqual("delete.missing", static_cast<uint32_t>(DeleteFile("A.COM")), 0xFFFFFFFF);
    MakeFile(buffer, "NEW.$$$", "new");
    MakeFile(buffer, "OLD.TXT", "old file");
    CheckEqual("replace.existing", static_cast<uint32_t>(ReplaceFile("NEW.$$$", "OLD.TXT")), 0);
    CheckEqual("replace.size", FileSize("OLD.TXT"), 3);
    CheckEqual("replace.source.gone", static_cast<uint32_t>(GetFileAttributes("NEW.$$$")), 0xFFFFFFFF);
    MakeFile(buffer, "NEW.$$$", "newer");
    CheckEqual("replace.missing.target", static_cast<uint32_t>(ReplaceFile("NEW.$$$", "FRESH.TXT")), 0);
    CheckEqual("replace.missing.size", FileSize("FRESH.TXT"), 5);

    FarRelease(buffer);
}

// --------------------------------------------------------- directories

// On the drive the test runs in (C: in DOSBox, a floppy on FreeDOS).
void DirectoryChecks() {
    char path[128];
    char expected[16];
    int drive = QueryDriveNumber();
    char letter = static_cast<char>('A' + drive);
    CheckEqual("drive.current", static_cast<uint32_t>(drive), dosTestDrive);
    MakeDirectory("SUB");
    CheckEqual("switch.sub", static_cast<uint32_t>(SwitchDirectory("SUB")), 0);
    CheckEqual("query.dir", static_cast<uint32_t>(QueryDirectoryOf(0, path)), 0);
    CheckText("query.dir.text", path, "SUB");
    QueryDirectoryOf(drive + 1, path);
    CheckText("query.dir.drive.own", path, "SUB");
    CheckEqual("query.current.length", static_cast<uint32_t>(QueryCurrentDir(path)), 6);
    CopyText(expected, "?:\\SUB", sizeof expected);
    expected[0] = letter;
    CheckText("query.current", path, expected);
    CheckEqual("switch.empty.refused", static_cast<uint32_t>(SwitchDirectory("")), 0xFFFFFFFF);
    CheckEqual("switch.missing.refused", static_cast<uint32_t>(SwitchDirectory("NOSUCH")), 0xFFFFFFFF);
    QueryCurrentDir(path);
    CheckText("switch.refused.stays", path, expected);
    SelectDrive(20);
    CheckEqual("select.missing.drive", static_cast<uint32_t>(QueryDriveNumber()), drive);
    SelectDrive(dosOtherDrive);
    CheckEqual("select.other.drive", static_cast<uint32_t>(QueryDriveNumber()), dosOtherDrive);
    QueryDirectoryOf(drive + 1, path);
    CheckText("other.drive.keeps.dir", path, "SUB");
    SelectDrive(drive);
    SwitchToRootAtExit();
    QueryCurrentDir(path);
    expected[3] = 0;
    CheckText("root.at.exit.outside.critical", path, expected);
    CheckEqual("query.program.dir", static_cast<uint32_t>(QueryProgramDir(path)), 2);
    expected[0] = dosProgramDrive;
    expected[2] = 0;
    CheckText("query.program.dir.text", path, expected);
    int at = 0;
    while (at < 1024 && !(EnvironmentByte(static_cast<uint16_t>(at)) == 0 &&
                          EnvironmentByte(static_cast<uint16_t>(at + 1)) == 0)) {
        ++at;
    }
    CheckEqual("environment.count.word", EnvironmentByte(static_cast<uint16_t>(at + 2)), 1);
}

// -------------------------------------------------------------- memory

void MemoryChecks() {
    uint16_t start = ProgramParagraphs();
    uint8_t* a = static_cast<uint8_t*>(HeapAllocate(4000));
    Check("heap.allocate", a != 0);
    Check("heap.grows.block", ProgramParagraphs() > start);
    for (int i = 0; i < 4000; ++i) a[i] = static_cast<uint8_t>(i);
    uint8_t* b = static_cast<uint8_t*>(HeapAllocate(41));
    Check("heap.second", b != 0 && (b >= a + 4000 || b + 41 <= a));
    for (int i = 0; i < 41; ++i) b[i] = static_cast<uint8_t>(0xA0 + i);
    uint8_t* grown = b;
    for (int n = 2; n <= 100; ++n) {
        grown = static_cast<uint8_t*>(HeapResize(grown, static_cast<uint16_t>(41 * n)));
        if (grown == 0) break;
        grown[41 * n - 1] = static_cast<uint8_t>(n);
    }
    Check("heap.resize.grows", grown != 0);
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
    FarPokeWord(far, 65022, 0xBEEF);
    CheckEqual("far.top.word", FarPeekWord(far, 65022), 0xBEEF);
    FarRelease(far);
    FarBlock second = FarAllocate(65024);
    CheckEqual("far.release.reuses", second, far);
    FarRelease(second);
}

// ----------------------------------------------------------------- keys

void KeyChecks() {
    uint8_t keys[4];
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

// ------------------------------------------------------ critical error

// What the registers held after INT 24h, lowest address first.
struct __attribute__((packed)) Probe {
    uint32_t ebx, ecx, edx, esi, edi, ebp;
    uint16_t es, fs, gs;
    uint32_t eax;
};

}  // namespace

// Raises INT 24h as DOS does, AH carrying DOS's flags, with a known value
// in every other register, and records what came back.
extern "C" void RaiseCriticalProbe(uint32_t ax, Probe* out);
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

// ------------------------------------------------------------ helpers

int Dump(const char* name) {
    FileHandle handle = CreateWriteHandle(name);
    if (handle == -1) return 1;
    WriteHandle(handle, Video, 4000);
    static uint8_t record[216];
    CopyFromFar(record, Bios, 0x50, 2);
    CopyFromFar(record + 2, Bios, 0x60, 2);
    CopyFromFar(record + 4, Bios, 0xF0, 16);
    QueryCurrentDir(reinterpret_cast<char*>(record + 20));
    QueryDirectoryOf(3, reinterpret_cast<char*>(record + 88));
    QueryDirectoryOf(4, reinterpret_cast<char*>(record + 152));
    WriteNear(handle, reinterpret_cast<const char*>(record), sizeof record);
    CloseFileHandle(handle);
    return 0;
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

int Stamps() {
    results = 1;
    for (int i = 1; i < wordCount; ++i) {
        FileHandle handle = OpenReadHandle(words[i]);
        Put(words[i]);
        if (handle == -1) {
            Put(" missing\r\n");
            continue;
        }
        FileStamp stamp = {};
        GetFileStamp(handle, &stamp);
        CloseFileHandle(handle);
        Put(" ");
        PutDecimal(stamp.time);
        Put(" ");
        PutDecimal(stamp.date);
        Put(" ");
        PutDecimal(FileSize(words[i]));
        Put("\r\n");
    }
    return 0;
}


// ------------------------------------------------------------------ spy

}  // namespace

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

}  // namespace

int ProgramMain() {
    SplitCommandLine();
    if (wordCount == 0) return 9;
    const char* mode = words[0];
    if (SameText(mode, "UNIT")) {
        // UNIT [KEEPSNONE] [ON x OTHER y FROM z]: run on drive x, select
        // drive y as another one, DOSTEST.EXE loaded from drive z.
        for (int i = 1; i < wordCount; ++i) {
            if (SameText(words[i], "KEEPSNONE")) dosKeepsAttributes = false;
            if (i + 1 < wordCount && words[i + 1][0] >= 'A' && words[i + 1][0] <= 'Z') {
                int named = words[i + 1][0] - 'A';
                if (SameText(words[i], "ON")) dosTestDrive = static_cast<uint32_t>(named);
                if (SameText(words[i], "OTHER")) dosOtherDrive = named;
                if (SameText(words[i], "FROM")) dosProgramDrive = words[i + 1][0];
            }
        }
        return Unit();
    }
    if (SameText(mode, "SPY") && wordCount == 3) return Spy(words[1], words[2]);
    if (SameText(mode, "CRIT")) return Critical();
    if (SameText(mode, "TERM")) return Terminate();
    if (SameText(mode, "PAINT")) {
        Paint();
        return 0;
    }
    if (SameText(mode, "DUMP") && wordCount == 2) return Dump(words[1]);
    if (SameText(mode, "STAMP")) return Stamps();
    if (SameText(mode, "VIDEO") && wordCount == 2) return SetVideoState(words[1]);
    if (SameText(mode, "STATE") && wordCount == 2) return DumpState(words[1]);
    return 9;
}
