// The parts of DOSTEST.EXE (see main.cpp for its commands): the check
// framework and machine helpers every part uses, and each command's entry.
#ifndef TOVREN_TESTS_DOS_DOSTEST_H
#define TOVREN_TESTS_DOS_DOSTEST_H

#include "base/text.h"
#include "platform/console.h"
#include "platform/dos/internal.h"
#include "platform/dos/start.h"
#include "platform/services.h"
#include "setup/flow.h"
#include "setup/routines.h"
#include "ui/dialog.h"

namespace dostest {

const uint16_t Video = 0xB800;
const uint16_t Bios = 0x40;

// ------------------------------------------------- results (framework.cpp)
// Where Put writes: RESULT.TXT while checks run, standard output or a log
// for the other commands.
extern FileHandle results;
// The checks failed so far.
extern int failures;
void WriteNear(FileHandle handle, const char* bytes, int count);
void Put(const char* text);
void PutHex(uint32_t value);
void PutDecimal(uint32_t value);
// One line "PASS name" or "FAIL name ..." per check.
void Check(const char* name, bool ok);
void CheckEqual(const char* name, uint32_t got, uint32_t want);
void CheckText(const char* name, const char* got, const char* want);
// RESULT.TXT, made anew; closed after a last line "DONE".
void OpenResults();
void CloseResults();

// DOSBox keeps neither the attributes nor the stamps set on a folder it
// mounts from the host (it reports success and forgets them); the host
// test says so with the word KEEPSNONE, and those checks are then skipped.
extern bool dosKeepsAttributes;
// Where UNIT runs: in DOSBox from C:\ with a Z: drive; elsewhere the host
// test names the drives (see ProgramMain).
extern uint32_t dosTestDrive;
extern int dosOtherDrive;
extern char dosProgramDrive;

// Command-line words from the program segment prefix (offset 80h).
extern char* words[8];
extern int wordCount;
void SplitCommandLine();

// ------------------------------------------------- the screen (screen.cpp)
uint16_t Cell(int column, int row);
void SetCell(int column, int row, uint16_t cell);
// The BIOS's idea of the cursor on page 0: column and row from 1.
int BiosCursorColumn();
int BiosCursorRow();
bool SameBytes(const uint8_t* a, const uint8_t* b, int count);
// Every cell of the screen different, blink bits clear; the cursor at
// column 5, row 7.
void Paint();

// ------------------------------------------------------ the checks of UNIT
void ConsoleChecks();    // unit_console.cpp
void FileChecks();       // unit_files.cpp
void DirectoryChecks();  // unit_files.cpp
// The size of the file `name` (0FFFFFFFFh when it cannot be opened).
uint32_t FileSize(const char* name);  // unit_files.cpp

// --------------------------------------------------------- the commands
int Unit();                                    // unit.cpp
int Critical();                                // critical.cpp
int Terminate();                               // critical.cpp
int Dump(const char* name);                    // inspect.cpp
int Stamps();                                  // inspect.cpp
int Spy(const char* log, const char* program);  // spy.cpp
// states.cpp: VIDEO kind, a screen to start SETUP.EXE on: L50 (80x50:
// mode 3 with the 8x8 font), C40 (mode 1), C40L50 and C40L43 (mode 1 with
// the 8x8 font on 400 and on 350 scan lines), PAGE1 (mode 3, display page 1
// active, page 0 painted apart), MONO (mode 7), SHAPE (mode 3 with a block
// cursor), G13 (the 320x200 graphics mode 13h, whose text cells are not
// seen).  Every cell of the visible page is painted (character 'A' + i % 26,
// attribute 10h + i % 60h for cell i) and the cursor is put at column 5,
// row 7 (row 41 on 43 or 50 rows).  9 for an unknown kind, 8 when the video BIOS
// has no such mode or page.
int SetVideoState(const char* kind);
// states.cpp: STATE name, the video state, BREAK and the vectors as this
// program found them, the current directory, then every cell of the visible
// page, to `name` (the layout is fixtures.State's).
int DumpState(const char* name);

}  // namespace dostest

#endif
