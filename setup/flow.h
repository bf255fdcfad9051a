// The program's one pass through a run, and its one early way out.
#ifndef TOVREN_SETUP_FLOW_H
#define TOVREN_SETUP_FLOW_H

#include <stdint.h>

#include "platform/console.h"

// Program-wide, filled before the critical-error entry is installed and never
// changed afterwards: the console state and the whole screen as the program
// found them.  The disk-error dialog puts them back on its terminate path.
extern TextState StartupTextState;
// The screen's cells, character then attribute: screenColumns by
// screenRows of StartupTextState (4000 bytes for 80x25).
extern uint8_t* ScreenSave;

// The user's screen back as the program found it: the video mode (after
// EnterProgramMode), every cell, the console state.
void ShowUserScreen();

// The whole run; the result is the exit status (1, or 0 when the change back
// to the starting directory fails).
int16_t RunSetup();

// Puts the user's screen and console state back, writes `message` on the
// console and ends the program with status 1.
[[noreturn]] void FatalExit(const char* message);

#endif
