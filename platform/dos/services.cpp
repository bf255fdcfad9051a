// The DOS services of the program over INT 21h: directory search through
// the disk transfer area, text-mode read streams of the program's own over
// handles, handles and their stamps, drives and directories, the
// environment block, interrupt vectors, the keyboard, standard output and
// the end of the program.
#include "base/text.h"
#include "base/text_stream.h"
#include "platform/services.h"
#include "platform/dos/internal.h"

namespace {

inline uint16_t Near(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

const uint16_t FileNotFound = 2;
const uint8_t EscapeKey = 27;

DosRegisters Request(uint16_t ax) {
    DosRegisters r = {};
    r.ax = ax;
    return r;
}

// 1Ah: DOS writes the search state and the match into the record itself.
void SetTransferArea(MatchRecord* record) {
    DosRegisters r = Request(0x1A00);
    r.dx = Near(record);
    CallDos(&r);
}

// What the program has open and made, kept as its DOS calls succeed, so that
// a run ended early closes and removes exactly that (RemoveTemporaryFile).
const int LedgerHandles = 32;
uint32_t openHandles = 0;  // bit n: handle n is open
const int NameSize = 80;
char lastCreated[NameSize];  // the name of the last file created
char temporaryFile[NameSize];
bool temporaryMarked = false;  // the program made it, and it is still there

// After a call that succeeded: handles opened (create, open, create new)
// and closed, the temporary file made, deleted or renamed away.
void KeepLedger(uint8_t function, uint16_t handle, uint16_t closed, const char* name) {
    switch (function) {
        case 0x3C:
        case 0x5B:
            CopyText(lastCreated, name, NameSize - 1);
            [[fallthrough]];
        case 0x3D:
            if (handle < LedgerHandles) openHandles |= 1UL << handle;
            break;
        case 0x3E:
            if (closed < LedgerHandles) openHandles &= ~(1UL << closed);
            break;
        case 0x41:
        case 0x56:
            if (SameTextFolded(name, lastCreated)) lastCreated[0] = 0;
            if (temporaryMarked && SameTextFolded(name, temporaryFile)) temporaryMarked = false;
            break;
        default:
            break;
    }
}

}  // namespace

bool CallDos(DosRegisters* registers) {
    uint16_t ax = registers->ax;
    uint16_t bx = registers->bx;
    uint16_t cx = registers->cx;
    uint16_t dx = registers->dx;
    bool carry;
    if (registers->ds == 0) {
        uint16_t si = registers->si;
        uint16_t di = registers->di;
        asm volatile("int $0x21"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(di), "=@ccc"(carry)
                     :
                     : "memory");
    } else {
        // DS leaves the program's segment for the call alone; the operands
        // stay in registers, so nothing is addressed through the wrong DS.
        uint16_t segment = registers->ds;
        asm volatile("pushw %%ds\n\tmovw %%di, %%ds\n\tint $0x21\n\tpopw %%ds"
                     : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+D"(segment), "=@ccc"(carry)
                     :
                     : "memory");
    }
    // A disk error answered "terminate" came back from DOS as a failure of
    // this call; the program ends here, outside the critical-error call.
    if (dosTerminatePending && !dosInCriticalError) FinishTermination();
    if (!carry && registers->ds == 0) {
        KeepLedger(static_cast<uint8_t>(registers->ax >> 8), ax, registers->bx,
                   reinterpret_cast<const char*>(static_cast<uintptr_t>(registers->dx)));
    }
    registers->ax = ax;
    registers->bx = bx;
    registers->cx = cx;
    registers->dx = dx;
    return carry;
}

void DosExit(uint8_t status) {
    RestoreBreakHandling();
    DosRegisters r = Request(static_cast<uint16_t>(0x4C00 | status));
    for (;;) CallDos(&r);
}

// ------------------------------------------------------------ searching

int SearchFirstMatch(const char* pattern, uint8_t attributes, MatchRecord* record) {
    SetTransferArea(record);
    DosRegisters r = Request(0x4E00);
    r.cx = attributes;
    r.dx = Near(pattern);
    return CallDos(&r) ? (r.ax != 0 ? r.ax : 1) : 0;
}

int SearchNextMatch(MatchRecord* record) {
    SetTransferArea(record);
    DosRegisters r = Request(0x4F00);
    return CallDos(&r) ? (r.ax != 0 ? r.ax : 1) : 0;
}

// -------------------------------------------------------------- handles

FileHandle OpenReadHandle(const char* name) {
    DosRegisters r = Request(0x3D00);
    r.dx = Near(name);
    if (CallDos(&r)) return -1;
    return static_cast<FileHandle>(r.ax);
}

FileHandle CreateWriteHandle(const char* name) {
    DosRegisters r = Request(0x3C00);
    r.cx = 0;
    r.dx = Near(name);
    if (CallDos(&r)) return -1;
    return static_cast<FileHandle>(r.ax);
}

// 5Bh answers 50h (file exists) for a taken name; for a directory under
// the name DOS versions differ (05h access denied, an emulator 02h file not
// found), so after any other refusal the name counts as taken when
// something lies under it.
FileHandle CreateNewHandle(const char* name) {
    DosRegisters r = Request(0x5B00);
    r.cx = 0;
    r.dx = Near(name);
    if (CallDos(&r)) return (r.ax == 0x50 || GetFileAttributes(name) != -1) ? NameTaken : -1;
    return static_cast<FileHandle>(r.ax);
}

// DOS has no way to copy but reading and writing.
int ShareFileBlocks(FileHandle, FileHandle, uint32_t* shared) {
    *shared = 0;
    return 0;
}

// 68h came with DOS 3.3; before it the function is unknown (error 01h, or
// no error at all), and the close that follows commits the file.
int CommitFile(FileHandle handle) {
    DosRegisters r = Request(0x6800);
    r.bx = static_cast<uint16_t>(handle);
    if (CallDos(&r)) return r.ax == 0x01 ? 0 : -1;
    return 0;
}

namespace {

// 42h: moves the handle's position (AL = how), the new position into
// `position`.
bool MovePointer(FileHandle handle, uint8_t how, uint32_t offset, uint32_t* position) {
    DosRegisters r = Request(static_cast<uint16_t>(0x4200 | how));
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(offset >> 16);
    r.dx = static_cast<uint16_t>(offset);
    if (CallDos(&r)) return false;
    *position = (static_cast<uint32_t>(r.dx) << 16) | r.ax;
    return true;
}

// The handle's position and its file's size, from a seek to the end and
// one back to where it was.
bool PositionAndSize(FileHandle handle, uint32_t* here, uint32_t* size) {
    uint32_t back;
    return MovePointer(handle, 1, 0, here) && MovePointer(handle, 2, 0, size) &&
           MovePointer(handle, 0, *here, &back);
}

}  // namespace

// The size from a seek to the end (the position put back afterwards) and
// the stamp: what DOS keeps of a file's last change.
int GetFileVersion(FileHandle handle, FileVersion* version) {
    uint32_t here;
    uint32_t end;
    if (!PositionAndSize(handle, &here, &end)) return -1;
    FileStamp stamp;
    if (GetFileStamp(handle, &stamp) != 0) return -1;
    version->size = end;
    version->sizeHigh = 0;
    version->marks[0] = stamp.time;
    version->marks[1] = stamp.date;
    version->marks[2] = 0;
    version->marks[3] = 0;
    return 0;
}

int CloseFileHandle(FileHandle handle) {
    DosRegisters r = Request(0x3E00);
    r.bx = static_cast<uint16_t>(handle);
    return CallDos(&r) ? -1 : 0;
}

// The buffer is a DOS memory block of its own: DS:DX = block:0000.
int32_t ReadHandle(FileHandle handle, FarBlock buffer, uint16_t count) {
    DosRegisters r = Request(0x3F00);
    r.bx = static_cast<uint16_t>(handle);
    r.cx = count;
    r.ds = buffer;
    if (CallDos(&r)) return -1;
    return r.ax;
}

int32_t WriteHandle(FileHandle handle, FarBlock buffer, uint16_t count) {
    DosRegisters r = Request(0x4000);
    r.bx = static_cast<uint16_t>(handle);
    r.cx = count;
    r.ds = buffer;
    if (CallDos(&r)) return -1;
    return r.ax;
}

int GetFileStamp(FileHandle handle, FileStamp* stamp) {
    DosRegisters r = Request(0x5700);
    r.bx = static_cast<uint16_t>(handle);
    if (CallDos(&r)) return -1;
    stamp->time = r.cx;
    stamp->date = r.dx;
    return 0;
}

int SetFileStamp(FileHandle handle, const FileStamp* stamp) {
    DosRegisters r = Request(0x5701);
    r.bx = static_cast<uint16_t>(handle);
    r.cx = stamp->time;
    r.dx = stamp->date;
    return CallDos(&r) ? -1 : 0;
}

int GetFileAttributes(const char* name) {
    DosRegisters r = Request(0x4300);
    r.dx = Near(name);
    if (CallDos(&r)) return -1;
    return r.cx & 0xFF;
}

int DeleteFile(const char* name) {
    DosRegisters r = Request(0x4100);
    r.dx = Near(name);
    return CallDos(&r) ? -1 : 0;
}

// DOS cannot rename over an existing file, so the old one goes first; a
// missing `to` is no failure.  An existing `to` that DOS will not open for
// writing is refused and left as it is, whatever its attribute says: not
// every DOS reports a read-only file by its attribute (an emulator's folder
// of host files says 20h for a file the host keeps read-only).
int ReplaceFile(const char* from, const char* to) {
    DosRegisters probe = Request(0x3D01);
    probe.dx = Near(to);
    if (CallDos(&probe)) {
        if (probe.ax != FileNotFound) return -1;
    } else {
        CloseFileHandle(static_cast<FileHandle>(probe.ax));
    }
    DeleteFile(to);
    // With the old file gone, `from` is the only copy of the driver: a run
    // ended from here on keeps it.
    MarkTemporaryFile(0);
    DosRegisters r = Request(0x5600);
    r.dx = Near(from);
    r.di = Near(to);  // ES:DI, and ES is the program's segment
    return CallDos(&r) ? -1 : 0;
}

// ----------------------------------------------------- text-mode streams

struct TextStream {
    bool open;
    bool ended;  // a 1Ah byte has been met
    FileHandle handle;
    uint16_t position;
    uint16_t length;
    uint8_t buffer[128];
};

namespace {

// The scan keeps one stream open at a time; a few spare ones cost little.
const int StreamCount = 4;
TextStream streams[StreamCount];

// Fills the stream's buffer; false at the end of the file or on an error.
bool Refill(TextStream* stream) {
    DosRegisters r = Request(0x3F00);
    r.bx = static_cast<uint16_t>(stream->handle);
    r.cx = sizeof stream->buffer;
    r.dx = Near(stream->buffer);
    stream->position = 0;
    stream->length = 0;
    if (CallDos(&r) || r.ax == 0) return false;
    stream->length = r.ax;
    return true;
}

}  // namespace

TextStream* OpenReadStream(const char* name) {
    TextStream* stream = 0;
    for (int i = 0; i < StreamCount; ++i) {
        if (!streams[i].open) {
            stream = &streams[i];
            break;
        }
    }
    if (stream == 0) return 0;
    FileHandle handle = OpenReadHandle(name);
    if (handle == -1) return 0;
    stream->open = true;
    stream->ended = false;
    stream->handle = handle;
    stream->position = 0;
    stream->length = 0;
    return stream;
}

int SeekStream(TextStream* stream, uint32_t offset) {
    DosRegisters r = Request(0x4200);
    r.bx = static_cast<uint16_t>(stream->handle);
    r.cx = static_cast<uint16_t>(offset >> 16);
    r.dx = static_cast<uint16_t>(offset);
    stream->position = 0;
    stream->length = 0;
    stream->ended = false;
    return CallDos(&r) ? -1 : 0;
}

// Text mode, as base/text_stream.h has it: carriage returns are dropped; a
// Ctrl-Z ends the data for good (until the next seek).
int ReadStream(TextStream* stream, void* destination, int count) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    int delivered = 0;
    while (delivered < count && !stream->ended) {
        if (stream->position == stream->length && !Refill(stream)) break;
        delivered += TakeTextBytes(stream->buffer, &stream->position, stream->length, to + delivered,
                                   count - delivered, &stream->ended);
    }
    return delivered;
}

void CloseStream(TextStream* stream) {
    if (stream == 0 || !stream->open) return;
    CloseFileHandle(stream->handle);
    stream->open = false;
}

void CloseAllStreams() {
    for (int i = 0; i < StreamCount; ++i) CloseStream(&streams[i]);
}

// ------------------------------------------------ drives and directories

int QueryDriveNumber() {
    DosRegisters r = Request(0x1900);
    CallDos(&r);
    return r.ax & 0xFF;
}

int QueryDirectoryOf(int drive, char* buffer) {
    DosRegisters r = Request(0x4700);
    r.dx = static_cast<uint16_t>(drive);
    r.si = Near(buffer);
    return CallDos(&r) ? -1 : 0;
}

void SelectDrive(int drive) {
    DosRegisters r = Request(0x0E00);
    r.dx = static_cast<uint16_t>(drive & 0xFF);
    CallDos(&r);
}

// Not every DOS refuses an empty path by itself; this one always does.
int SwitchDirectory(const char* path) {
    if (path[0] == 0) return -1;
    DosRegisters r = Request(0x3B00);
    r.dx = Near(path);
    return CallDos(&r) ? -1 : 0;
}

// ------------------------------------------------------------ environment

// The word at PSP:2Ch names the environment's segment; the PSP is the
// program's own segment, at offset 0.
uint8_t EnvironmentByte(uint16_t offset) {
    const volatile uint16_t* environmentWord = reinterpret_cast<const volatile uint16_t*>(0x2C);
    return FarPeekByte(*environmentWord, offset);
}

// -------------------------------------------------------------- vectors

void HookInterrupt(uint8_t vector, void (*entry)()) {
    DosRegisters r = Request(static_cast<uint16_t>(0x2500 | vector));
    r.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(entry));  // DS:DX, CS = DS
    CallDos(&r);
}

// ----------------------------------------------- keyboard, standard output

// Keys redirected from a file: at its end 07h would come back at once with
// nothing read, for ever, so the end of the file reads as Esc, which every
// key loop of the program takes as the way out.  IOCTL 4400h tells a file
// from a device (bit 7 of DX), 4406h the end of a file (AL 0).  Inside the
// critical-error call DOS allows neither, so the bytes left in the file are
// also counted from the start (each 07h takes one), and there the count
// alone tells the end.
namespace {
enum InputKind : uint8_t { InputUnknown, InputDevice, InputFile };
InputKind inputKind = InputUnknown;
uint32_t inputLeft = 0;

bool InputAtEnd() {
    if (inputKind == InputUnknown && !dosInCriticalError) StartInput();
    if (inputKind != InputFile) return false;
    if (inputLeft == 0) return true;
    if (!dosInCriticalError) {
        DosRegisters r = Request(0x4406);
        r.bx = 0;
        if (!CallDos(&r) && (r.ax & 0xFF) == 0) inputLeft = 0;
    }
    return inputLeft == 0;
}
}  // namespace

void StartInput() {
    DosRegisters r = Request(0x4400);
    r.bx = 0;
    inputKind = !CallDos(&r) && (r.dx & 0x80) == 0 ? InputFile : InputDevice;
    if (inputKind != InputFile) return;
    uint32_t here, end;
    inputLeft = 0xFFFFFFFFUL;  // unknown: the IOCTL alone then tells the end
    if (PositionAndSize(0, &here, &end)) {
        inputLeft = end > here ? end - here : 0;
    }
}

uint8_t ReadKeyByte() {
    if (InputAtEnd()) return EscapeKey;
    if (inputKind == InputFile) --inputLeft;
    // A Ctrl-Break that reached the BIOS flag before the program's own
    // interrupt 1Bh would make some DOS versions answer 03h for ever.
    ClearBiosBreakFlag();
    DosRegisters r = Request(0x0700);
    CallDos(&r);
    return static_cast<uint8_t>(r.ax);
}

namespace {

void WriteStdOutBytes(const char* bytes, uint16_t count) {
    if (count == 0) return;
    DosRegisters r = Request(0x4000);
    r.bx = 1;
    r.cx = count;
    r.dx = Near(bytes);
    CallDos(&r);
}

}  // namespace

// Runs up to each line feed go out as they are; the line feed as CR LF.
void WriteStdOut(const char* text) {
    DropPendingBreaks();
    const char* run = text;
    for (const char* at = text;; ++at) {
        if (*at == '\n' || *at == 0) {
            WriteStdOutBytes(run, static_cast<uint16_t>(at - run));
            if (*at == 0) return;
            WriteStdOutBytes("\r\n", 2);
            run = at + 1;
        }
    }
}

// ------------------------------------------------------------------- end

void EndProgram(int status) {
    CloseAllStreams();
    DosExit(static_cast<uint8_t>(status));
}

// ------------------------------------------------- the copy's temporary file

// Only the file the program's last create made is marked: a name that is
// somebody else's is never removed.
void MarkTemporaryFile(const char* name) {
    temporaryMarked = false;
    if (name == 0) return;
    CopyText(temporaryFile, name, NameSize - 1);
    temporaryMarked = lastCreated[0] != 0 && SameTextFolded(temporaryFile, lastCreated);
}

// The handles are closed first: DOS writes a file's directory entry when
// its handle is closed, which must not happen after the file is deleted.
// Only what the ledger holds is touched: a handle the program never opened
// is not closed, a file it never made (or has removed) is not deleted.
void RemoveTemporaryFile() {
    for (int handle = 0; handle < LedgerHandles; ++handle) {
        if ((openHandles & (1UL << handle)) != 0) CloseFileHandle(static_cast<FileHandle>(handle));
    }
    openHandles = 0;
    bool made = temporaryMarked;
    temporaryMarked = false;
    if (made) DeleteFile(temporaryFile);
}
