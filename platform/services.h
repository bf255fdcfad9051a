// DOS services: files, directories, drives, the environment block, the
// critical-error interrupt, keyboard, standard output, memory and the end of
// the program.  Results follow DOS's habits: 0 for success and -1 for
// failure unless a routine says otherwise.
//
// platform/dos/ implements this header over INT 21h; platform/host/ over
// POSIX, with DOS drives mapped onto host folders.
#ifndef TOVREN_PLATFORM_SERVICES_H
#define TOVREN_PLATFORM_SERVICES_H

#include <stdint.h>

// The 43-byte record that a directory search fills.  Callers read `name`.
// (On the host the date and time words stay 0: a match's date is packed
// only when asked for, outside this interface.)
struct __attribute__((packed)) MatchRecord {
    uint8_t searchState[21];
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];  // the 8.3 name in upper case, NUL-terminated
};
static_assert(sizeof(MatchRecord) == 43, "MatchRecord is DOS's 43 bytes");

// DOS's packed time word (hours << 11 | minutes << 5 | seconds / 2) followed
// by its packed date word ((year - 1980) << 9 | month << 5 | day).
struct FileStamp {
    uint16_t time;
    uint16_t date;
};

const uint8_t AttributeReadOnly = 0x01;
const uint8_t AttributeHidden = 0x02;
const uint8_t AttributeSystem = 0x04;
const uint8_t AttributeDirectory = 0x10;
const uint8_t AttributeArchive = 0x20;

typedef int16_t FileHandle;

// Memory that may lie outside the program's own segment.  On DOS it is a
// paragraph (segment) number with offset 0; on the host a plain pointer.
#if defined(TOVREN_DOS)
typedef uint16_t FarBlock;
#else
typedef uint8_t* FarBlock;
#endif
const FarBlock NoFarBlock = 0;

// --- Directory search (4Eh, 4Fh): 0 for a match, nonzero when none is left:
// DOS's error, SearchFileNotFound or SearchNoMoreFiles when the search ran
// and found none (another, such as path not found, when it could not).
// Attribute mask 0 finds ordinary files only (read-only and archive too).
const int SearchFileNotFound = 2;
const int SearchNoMoreFiles = 18;
int SearchFirstMatch(const char* pattern, uint8_t attributes, MatchRecord* record);
int SearchNextMatch(MatchRecord* record);

// --- Text-mode read streams over a handle: a 0Dh byte is dropped, a 1Ah
// byte ends the data.  SeekStream positions in raw bytes from the start of
// the file and clears the end of the data.  Null when the file cannot be
// opened; ReadStream answers the number of bytes delivered.
struct TextStream;
TextStream* OpenReadStream(const char* name);
int SeekStream(TextStream* stream, uint32_t offset);
int ReadStream(TextStream* stream, void* destination, int count);
void CloseStream(TextStream* stream);

// --- Handles (3Dh read access, 3Ch attribute 0 cutting an existing file to
// length 0, 3Eh).  A handle, or -1.
FileHandle OpenReadHandle(const char* name);
FileHandle CreateWriteHandle(const char* name);
int CloseFileHandle(FileHandle handle);

// 5Bh: a new file of attribute 0, made only when the name is free.  What
// lies under a taken name (a file of any kind, on the host also a link) is
// neither opened nor changed.  A handle; NameTaken when the name is taken;
// -1 on any other failure.
const FileHandle NameTaken = -2;
FileHandle CreateNewHandle(const char* name);

// 68h: everything written through the handle, and its stamp, is on the
// disk when this answers 0.  A DOS without the function commits a file when
// its handle is closed, and answers 0.
int CommitFile(FileHandle handle);

// What tells one state of an open file from another: its size and the
// platform's finest record of its last change (DOS: the stamp; the host:
// the exact modification and change times).  Equal versions mean nothing
// was written, cut or re-dated in between.
struct FileVersion {
    uint32_t size;
    uint32_t sizeHigh;
    uint32_t marks[4];
};
int GetFileVersion(FileHandle handle, FileVersion* version);

// 3Fh: the number of bytes read, 0 at the end of the file, -1 on an error.
int32_t ReadHandle(FileHandle handle, FarBlock buffer, uint16_t count);
// 40h: the number of bytes written (fewer than count on a full disk), -1 on
// an error.  A count of 0 sets the file's end at its current position.
int32_t WriteHandle(FileHandle handle, FarBlock buffer, uint16_t count);

// The bytes of a source just opened put into the empty file just made for
// its copy by the file system itself, where it can (on the host: the
// blocks shared, else copied inside the kernel); the copy by reads and
// writes then goes on from where this stopped, both handles being there.
// 0 with the count of bytes in `*shared` (0 where nothing could be done
// this way, and always on DOS); -1 on a failure that fails the copy.
int ShareFileBlocks(FileHandle source, FileHandle destination, uint32_t* shared);

// 57h: a stamp set after the last write survives the close.
int GetFileStamp(FileHandle handle, FileStamp* stamp);
int SetFileStamp(FileHandle handle, const FileStamp* stamp);

// 43h AL=0: the attribute byte of a file or directory, -1 when there is none.
int GetFileAttributes(const char* name);
// 41h.
int DeleteFile(const char* name);
// Puts the complete file `from` in the place of `to`, which may exist: the
// host renames over it in one step; DOS deletes `to`, then renames (56h).
int ReplaceFile(const char* from, const char* to);

// The new file open on `handle` is about to take the place of the file
// `name` (which may not exist): it gets what the platform keeps of a file
// besides its bytes and stamp.  The host gives it the old file's owner and
// group where it may, then its permission bits, its user attributes and its
// access list where the file system has them, or to a file made where
// there was none the permissions a new file gets; what cannot be carried
// over is no failure of the copy.  DOS carries nothing over (the attribute
// byte of a new file is 0).
#if defined(TOVREN_DOS)
inline void InheritFileMarks(FileHandle, const char*) {}
#else
void InheritFileMarks(FileHandle handle, const char* name);
#endif

// Why an operation of the copy failed, for the platform to tell where it
// has a place for it: the host writes one line on standard error for each
// ("tovren-setup: NAME: reason"); DOS shows only the outcome messages.
// `name` is the DOS path concerned; for NamesTaken it is the first of the
// names tried and `last` the last one.  FailedService stands for the error
// of the service that has just failed on `name`, so it is reported before
// any other service is called (a write that wrote fewer bytes than asked
// failed for want of room).
enum FailureReason {
    FailedService,
    NotFound,        // no file of that name
    ReadOnlyFile,    // an existing read-only file in the way, left as it is
    NotAFile,        // a directory in the way
    SourceChanged,   // written, cut or re-dated while it was copied
    SourceTooLarge,  // more than the 4 GiB - 1 bytes a DOS file holds
    NoCopyMemory,
    NamesTaken,      // every name for the temporary file is taken
    NotRemoved,      // a temporary file the copy made that stays behind
};
#if defined(TOVREN_DOS)
inline void ReportFailure(FailureReason, const char*, const char* = 0) {}
#else
void ReportFailure(FailureReason reason, const char* name, const char* last = 0);
#endif

// Names the temporary file a copy is writing, so that a program ended early
// (from the critical-error dialog, or on Linux by a signal) removes it
// rather than leave it behind; null when the copy is done with it.
void MarkTemporaryFile(const char* name);

// --- Drives and directories.  Drive 0 is A (19h, 0Eh); for
// QueryDirectoryOf (47h) drive 0 is the current one and 1 is A.  The path
// comes without drive and leading backslash, at most 64 bytes with its NUL,
// empty in the root.  SelectDrive reports nothing: a drive that does not
// exist leaves the current one.  SwitchDirectory (3Bh) refuses an empty path.
int QueryDriveNumber();
int QueryDirectoryOf(int drive, char* buffer);
void SelectDrive(int drive);
int SwitchDirectory(const char* path);

// Makes the root the current directory of the current drive, for the end of
// the program.  Safe inside the critical-error call, where DOS allows no
// directory call.
void SwitchToRootAtExit();

// --- The environment block named at offset 2Ch of the program segment
// prefix: NUL-terminated strings, one more NUL, a word 1, then the program
// file's full path with a NUL.  Byte `offset` of it.
uint8_t EnvironmentByte(uint16_t offset);

// --- Interrupt vectors (25h).  For vector 24h the platform calls `entry`
// inside any DOS service that meets a disk error and acts on its answer:
// retry the service, or end the program.
void HookInterrupt(uint8_t vector, void (*entry)());
// The entry to install for vector 24h: it runs the routine given to
// SetCriticalErrorDialog and hands its answer (1 retry, 2 terminate) to DOS.
extern "C" void CriticalErrorEntry();
// The routine CriticalErrorEntry runs: the caller's disk-error dialog.  Set
// before the entry is hooked; while none is set the entry answers fail
// where DOS allows it, and terminate where it does not.
typedef uint8_t (*CriticalErrorDialog)();
void SetCriticalErrorDialog(CriticalErrorDialog dialog);
const uint8_t CriticalErrorVector = 0x24;
// DOS's critical-error answers.
const uint8_t AnswerRetry = 1;
const uint8_t AnswerTerminate = 2;
const uint8_t AnswerFail = 3;

// --- Keyboard and standard output.
// 07h: one byte of standard input, waiting, no echo, no Ctrl-C check.
uint8_t ReadKeyByte();
// 40h on handle 1, each LF written as CR LF.
void WriteStdOut(const char* text);

// --- Memory.  Blocks inside the program's own data (near), and blocks that
// may lie outside it (far).  Null (NoFarBlock) when a request cannot be met.
void* HeapAllocate(uint16_t size);
void* HeapResize(void* block, uint16_t size);  // contents kept
void HeapRelease(void* block);
FarBlock FarAllocate(uint16_t size);
void FarRelease(FarBlock block);

// 4Ch: ends the program with `status`, after open streams are flushed and
// closed.
[[noreturn]] void EndProgram(int status);

#endif
