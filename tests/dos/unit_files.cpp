// UNIT's file and directory checks.
#include "tests/dos/dostest.h"

namespace dostest {

namespace {

// Passes near bytes through the far buffer, because WriteHandle takes its data from there. The
// buffer's first count bytes are overwritten; the result is WriteHandle's.
int32_t WriteBytes(FileHandle handle, FarBlock buffer, const char* bytes, uint16_t count) {
    CopyToFar(buffer, 0, bytes, count);
    return WriteHandle(handle, buffer, count);
}

}  // namespace

// Seeks to the end (42h, AL=2, offset 0) and takes the new position from DX:AX as the size. A file
// that can't be opened gives FFFFFFFFh, which keeps it apart from an empty one.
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

namespace {

// Function 43h, AL=1. The outcome is not read; a failure shows in the checks that use the file.
void SetAttributes(const char* name, uint16_t attributes) {
    DosRegisters r = {};
    r.ax = 0x4301;
    r.cx = attributes;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    CallDos(&r);
}

// Function 39h. The outcome is not read, so a directory that exists already does not stop the run.
void MakeDirectory(const char* name) {
    DosRegisters r = {};
    r.ax = 0x3900;
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    CallDos(&r);
}

// Creates the file or cuts an existing one, then writes the text without its ending zero.
void MakeFile(FarBlock buffer, const char* name, const char* bytes) {
    FileHandle handle = CreateWriteHandle(name);
    WriteBytes(handle, buffer, bytes, static_cast<uint16_t>(TextLength(bytes)));
    CloseFileHandle(handle);
}

// Which of the names A.COM ... a search for *.COM with `attributes` finds,
// as a bit mask (bit 0 A.COM, 1 H.COM, 2 R.COM, 3 D.COM, 4 S.COM).
uint32_t SearchMask(uint8_t attributes, bool* namesOk) {
    // The position in this table is the bit number in the mask; the expected masks in FileChecks
    // rely on this order.
    static const char* const names[] = {"A.COM", "H.COM", "R.COM", "D.COM", "S.COM"};
    uint32_t mask = 0;
    MatchRecord record;
    // The record carries the search from one call to the next, so it must be the same one
    // throughout. Any result but 0 ends the loop.
    for (int found = SearchFirstMatch("*.COM", attributes, &record); found == 0;
         found = SearchNextMatch(&record)) {
        bool known = false;
        for (int i = 0; i < 5; ++i) {
            if (SameText(record.name, names[i])) {
                mask |= 1u << i;
                known = true;
            }
        }
        // Only ever cleared, so one flag set true by the caller can collect the outcome of several
        // searches.
        if (!known) *namesOk = false;
    }
    return mask;
}

}  // namespace

// One far buffer serves every write and far read. Files made by one group are used by later ones,
// such as STREAM.TXT for the far reads and CUT.TXT for the name that is taken, so the groups can't
// be reordered freely.
void FileChecks() {
    FarBlock buffer = FarAllocate(65024);
    Check("far.allocate", buffer != NoFarBlock);

    // Streams: 0Dh dropped, 1Ah ends the data, a seek starts afresh.
    FileHandle handle = CreateWriteHandle("STREAM.TXT");
    Check("create", handle != -1);
    // The literal is split because "\x1AD" would be read as one escape. The bytes are A, B, 0Dh,
    // 0Ah, C, 1Ah, D: the end mark is at offset 5, the D at 6.
    CheckEqual("write.count", static_cast<uint32_t>(WriteBytes(handle, buffer, "AB\r\nC\x1A" "D", 7)), 7);
    CloseFileHandle(handle);
    TextStream* stream = OpenReadStream("STREAM.TXT");
    Check("stream.open", stream != 0);
    char text[16] = {};
    // Ten bytes are asked for and four delivered: the 0Dh is not counted, and the 1Ah stops the
    // read before the D.
    CheckEqual("stream.read.count", static_cast<uint32_t>(ReadStream(stream, text, 10)), 4);
    CheckText("stream.read.bytes", text, "AB\nC");
    CheckEqual("stream.after.eof", static_cast<uint32_t>(ReadStream(stream, text, 10)), 0);
    // Offset 6 is behind the 1Ah. The seek must also clear the end met before, or the D could not
    // be read.
    CheckEqual("stream.seek", static_cast<uint32_t>(SeekStream(stream, 6)), 0);
    char one[4] = {};
    CheckEqual("stream.seek.past.eof.mark", static_cast<uint32_t>(ReadStream(stream, one, 3)), 1);
    CheckText("stream.seek.byte", one, "D");
    // Offset 2 is the 0Dh. A request for one byte has to skip it and still deliver one, the line
    // feed.
    SeekStream(stream, 2);
    char two[4] = {};
    ReadStream(stream, two, 1);
    CheckText("stream.drops.cr", two, "\n");
    CloseStream(stream);
    Check("stream.open.missing", OpenReadStream("NOSUCH.TXT") == 0);

    // A stream over a long file: the buffer refills.
    handle = CreateWriteHandle("LONG.TXT");
    // Static, like longBack below, to keep the long arrays off the stack.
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
    // A handle reads raw bytes: all 7 arrive, with the 0Dh and 1Ah that the stream held back.
    CheckEqual("read.far.count", static_cast<uint32_t>(ReadHandle(handle, buffer, 100)), 7);
    char farBack[8] = {};
    CopyFromFar(farBack, buffer, 0, 7);
    Check("read.far.bytes", SameBytes(reinterpret_cast<const uint8_t*>(farBack),
                                      reinterpret_cast<const uint8_t*>("AB\r\nC\x1A" "D"), 7));
    CheckEqual("read.at.end", static_cast<uint32_t>(ReadHandle(handle, buffer, 100)), 0);
    CloseFileHandle(handle);
    // A failure is -1, seen here as FFFFFFFFh, and so differs from the 0 of a read at the end.
    CheckEqual("read.bad.handle", static_cast<uint32_t>(ReadHandle(99, buffer, 10)), 0xFFFFFFFF);
    CheckEqual("open.missing", static_cast<uint32_t>(OpenReadHandle("NOSUCH.TXT")), 0xFFFFFFFF);

    // A write of 0 bytes cuts the file at the current position.
    handle = CreateWriteHandle("CUT.TXT");
    WriteBytes(handle, buffer, "0123456789", 10);
    DosRegisters r = {};
    // Function 42h, AL=0: back to offset 4 from the start, so that the empty write cuts the ten
    // bytes to four.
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
    // Read through a new handle, so the stamp comes from the closed file and not from the handle
    // that set it.
    handle = OpenReadHandle("STAMP.TXT");
    FileStamp read = {};
    CheckEqual("stamp.get", static_cast<uint32_t>(GetFileStamp(handle, &read)), 0);
    CloseFileHandle(handle);
    // False after KEEPSNONE. A SKIP line takes the place of the result and counts as neither pass
    // nor failure.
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
    // The file grows to 6 only if the position is still at 5; after a move to the start this byte
    // would overwrite the first and the size would stay 5.
    WriteBytes(handle, buffer, "6", 1);
    CloseFileHandle(handle);
    CheckEqual("version.keeps.position", FileSize("NEW5B.TXT"), 6);
    CheckEqual("create.new.again", static_cast<uint32_t>(static_cast<int32_t>(CreateNewHandle("NEW5B.TXT"))),
               static_cast<uint32_t>(static_cast<int32_t>(NameTaken)));
    // Removed so that create.new.made finds the name free when the test runs again in this
    // directory.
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
        // The mask 17h keeps the read-only, hidden, system and directory bits and leaves out the
        // archive bit, which DOS sets on files that were written.
        CheckEqual("attributes.read.only", static_cast<uint32_t>(GetFileAttributes("R.COM")) & 0x17, 1);
        // DOS returns read-only files to a plain search, so A.COM and R.COM give 01h + 04h = 05h.
        // Each attribute asked for adds its own entry: hidden 02h, directory 08h, system 10h.
        CheckEqual("search.plain", SearchMask(0, &namesOk), 0x05);
        CheckEqual("search.hidden", SearchMask(AttributeHidden, &namesOk), 0x07);
        CheckEqual("search.directory", SearchMask(AttributeDirectory, &namesOk), 0x0D);
        CheckEqual("search.system", SearchMask(AttributeSystem, &namesOk), 0x15);
    } else {
        Put("SKIP attributes.read.only\r\nSKIP search.hidden\r\nSKIP search.system\r\n");
        // Without attributes the four files all look plain: 01h + 02h + 04h + 10h = 17h. The
        // directory still adds 08h.
        CheckEqual("search.plain", SearchMask(0, &namesOk), 0x17);
        CheckEqual("search.directory", SearchMask(AttributeDirectory, &namesOk), 0x1F);
    }
    Check("search.names", namesOk);
    MatchRecord record;
    Check("search.none", SearchFirstMatch("*.XYZ", 0, &record) != 0);
    // The size is read from the record only when the search found something; otherwise 0 fails the
    // check.
    CheckEqual("search.record.size", SearchFirstMatch("LONG.TXT", 0, &record) == 0 ? record.size : 0, 300);

    // Comes after the searches, which expect A.COM to be there.
    CheckEqual("delete", static_cast<uint32_t>(DeleteFile("A.COM")), 0);
    CheckEqual("delete.gone", static_cast<uint32_t>(GetFileAttributes("A.COM")), 0xFFFFFFFF);
    CheckEqual("delete.missing", static_cast<uint32_t>(DeleteFile("A.COM")), 0xFFFFFFFF);
    MakeFile(buffer, "NEW.$$$", "new");
    MakeFile(buffer, "OLD.TXT", "old file");
    // The target shrinks from 8 bytes to the 3 of "new", which proves whose contents it holds; the
    // source name must be gone.
    CheckEqual("replace.existing", static_cast<uint32_t>(ReplaceFile("NEW.$$$", "OLD.TXT")), 0);
    CheckEqual("replace.size", FileSize("OLD.TXT"), 3);
    CheckEqual("replace.source.gone", static_cast<uint32_t>(GetFileAttributes("NEW.$$$")), 0xFFFFFFFF);
    MakeFile(buffer, "NEW.$$$", "newer");
    // The same call with no target to remove must work as a plain rename; "newer" gives the 5
    // bytes.
    CheckEqual("replace.missing.target", static_cast<uint32_t>(ReplaceFile("NEW.$$$", "FRESH.TXT")), 0);
    CheckEqual("replace.missing.size", FileSize("FRESH.TXT"), 5);

    FarRelease(buffer);
}

// --------------------------------------------------------- directories

// On the drive the test runs in (C: in DOSBox, a floppy on FreeDOS).
void DirectoryChecks() {
    char path[128];
    char expected[16];
    // Counted from 0 for A:. QueryDirectoryOf counts from 1 and takes 0 as the current drive,
    // hence the drive + 1 below.
    int drive = QueryDriveNumber();
    char letter = static_cast<char>('A' + drive);
    CheckEqual("drive.current", static_cast<uint32_t>(drive), dosTestDrive);
    MakeDirectory("SUB");
    CheckEqual("switch.sub", static_cast<uint32_t>(SwitchDirectory("SUB")), 0);
    CheckEqual("query.dir", static_cast<uint32_t>(QueryDirectoryOf(0, path)), 0);
    // QueryDirectoryOf gives the path without drive and leading backslash; QueryCurrentDir gives
    // both, as in C:\SUB, and returns the length 6.
    CheckText("query.dir.text", path, "SUB");
    QueryDirectoryOf(drive + 1, path);
    CheckText("query.dir.drive.own", path, "SUB");
    CheckEqual("query.current.length", static_cast<uint32_t>(QueryCurrentDir(path)), 6);
    CopyText(expected, "?:\\SUB", sizeof expected);
    // The letter is filled in at run time, since the test may run on any drive.
    expected[0] = letter;
    CheckText("query.current", path, expected);
    CheckEqual("switch.empty.refused", static_cast<uint32_t>(SwitchDirectory("")), 0xFFFFFFFF);
    CheckEqual("switch.missing.refused", static_cast<uint32_t>(SwitchDirectory("NOSUCH")), 0xFFFFFFFF);
    // The refused switches must leave the current directory alone, not just report -1.
    QueryCurrentDir(path);
    CheckText("switch.refused.stays", path, expected);
    // Drive number 20 is U:, taken to be absent. SelectDrive's effect is judged by asking for the
    // current drive afterwards.
    SelectDrive(20);
    CheckEqual("select.missing.drive", static_cast<uint32_t>(QueryDriveNumber()), drive);
    SelectDrive(dosOtherDrive);
    CheckEqual("select.other.drive", static_cast<uint32_t>(QueryDriveNumber()), dosOtherDrive);
    // DOS keeps a current directory for each drive, so SUB must still be found from the other
    // drive.
    QueryDirectoryOf(drive + 1, path);
    CheckText("other.drive.keeps.dir", path, "SUB");
    // Back to the test's drive first, because the next query reads the directory of the current
    // one.
    SelectDrive(drive);
    SwitchToRootAtExit();
    QueryCurrentDir(path);
    // Cuts the expected text after the backslash, C:\SUB to C:\, the root.
    expected[3] = 0;
    CheckText("root.at.exit.outside.critical", path, expected);
    // For a program loaded from a root the directory is just the drive and colon, 2 characters.
    // Its drive can differ from the test's, so the letter is replaced too.
    CheckEqual("query.program.dir", static_cast<uint32_t>(QueryProgramDir(path)), 2);
    expected[0] = dosProgramDrive;
    expected[2] = 0;
    CheckText("query.program.dir.text", path, expected);
    // Each environment string ends in a zero and a second zero ends the list. The search stops on
    // the first of the two, so the count word DOS puts behind them starts at at + 2. The limit of
    // 1024 ends the loop if no such pair turns up.
    int at = 0;
    while (at < 1024 && !(EnvironmentByte(static_cast<uint16_t>(at)) == 0 &&
                          EnvironmentByte(static_cast<uint16_t>(at + 1)) == 0)) {
        ++at;
    }
    CheckEqual("environment.count.word", EnvironmentByte(static_cast<uint16_t>(at + 2)), 1);
}

}  // namespace dostest
