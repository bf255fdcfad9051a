// The host platform's controls for tests: a fresh console, scripted keys,
// the heap's budget, the program's end caught, standard output captured,
// and the system-call table with its faults.  The program's own start
// (startup.h) comes with it, as tests start the layer as the program does.
// Nothing in the portable core includes this header.
#ifndef TOVREN_PLATFORM_HOST_TESTING_H
#define TOVREN_PLATFORM_HOST_TESTING_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>

#include "platform/host/critical.h"
#include "platform/host/files/drives.h"
#include "platform/host/startup.h"

// ----------------------------------------------------------------- console
// A fresh console with no terminal: 80x25 blanks in attribute 07h, the
// window the whole screen, cursor at (1,1), AutoScroll on, cursor normal.
void HostResetConsole();
// The cursor shape last set (CursorHidden or CursorNormal).
int HostCursorShape();
// How many times the bell (character 7) has rung since the reset.
int HostBellCount();

// ------------------------------------------------------------ environment
// Replaces the DOS environment block that EnvironmentByte reads (bytes past
// `size` read as 0).  HostStart and HostMapDrives build the default one.
void HostSetEnvironmentBlock(const uint8_t* bytes, size_t size);

// ------------------------------------------------------------------- keys
// Key bytes that ReadKeyByte delivers, in order, before anything else; once
// they are used up it delivers Esc (27) for ever.  Replaces earlier ones.
void HostScriptKeys(const uint8_t* bytes, size_t count);
inline void HostScriptKeys(const std::string& bytes) {
    HostScriptKeys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
// Called just before each key byte is delivered (after the console has been
// flushed), so a test can look at the screen while the program waits.
void HostOnKeyWait(void (*observer)(void* context), void* context);

// ----------------------------------------------------------------- drives
// The host path of a DOS path as the layer resolves it now ("" if none;
// HostPathInto of files/drives.h).
inline std::string HostPathOf(const char* dosPath) {
    std::string path(65536, '\0');
    HostPathInto(dosPath, &path[0], path.size());
    path.resize(strlen(path.c_str()));
    return path;
}

// --------------------------------------------------------------- the heap
// At most `bytes` bytes of near and far blocks may be live at once; -1 is
// no limit (the default).
void HostSetHeapBudget(long bytes);
long HostHeapInUse();
// Releases every live block: what a run keeps until the program ends (the
// screen save, the driver list) when tests run the program in-process.
void HostReleaseHeap();

// --------------------------------------------------------------- the copy
// With `only`, a copy is made by reads and writes alone, never by the file
// system (ShareFileBlocks shares nothing): for tests of the read and write
// path on file systems where the other way would take the whole copy.
void HostCopyByReadAndWrite(bool only);

// ------------------------------------------------------- the program's end
// EndProgram and a terminate answer of the critical-error entry call `hook`
// with the status instead of ending the process (after the terminal has
// been put back).  The hook must not return: a test longjmps out of it.
// Null restores the real end.
void HostOnEnd(void (*hook)(int status));

// Everything WriteStdOut writes goes into `sink` (null: to handle 1 again).
// (The general form: `sink` is called with each text and `context`.)
void HostCaptureStdOutTo(void (*sink)(const char* text, void* context), void* context);
inline void HostAppendToString(const char* text, void* context) { static_cast<std::string*>(context)->append(text); }
inline void HostCaptureStdOut(std::string* sink) { HostCaptureStdOutTo(sink ? HostAppendToString : nullptr, sink); }
// Every reason line meant for standard error goes into `sink` (null: to
// handle 2 again).
void HostCaptureStdErrTo(void (*sink)(const char* text, void* context), void* context);
inline void HostCaptureStdErr(std::string* sink) { HostCaptureStdErrTo(sink ? HostAppendToString : nullptr, sink); }

#endif
