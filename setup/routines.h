// Small routines on which the run rests: one key as a KeyCode, and the
// current, program and entered directories as drive-and-path strings.
#ifndef TOVREN_SETUP_ROUTINES_H
#define TOVREN_SETUP_ROUTINES_H

#include "base/keys.h"

// Space the caller gives each directory string.
const int DirectoryBufferSize = 128;

KeyCode WaitKey();
// "C:\" or "C:\GAMES\SOUND": at most 67 bytes with the NUL.  Its length.
int QueryCurrentDir(char* buffer);
// The folder of the program file ("C:\SOUND", or "C:" for a root), from the
// environment block; at most 68 bytes with the NUL.  Its length.
int QueryProgramDir(char* buffer);
// 1 when the drive (if given) and directory became current, 0 otherwise.
int EnterDirectory(const char* path);

#endif
