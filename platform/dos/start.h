// What a DOS program built over this layer provides: the program proper,
// which the start-up code calls once the layer is ready.
#ifndef TOVREN_PLATFORM_DOS_START_H
#define TOVREN_PLATFORM_DOS_START_H

// SETUP.EXE's is in programs/dos/main.cpp, the test program has its own.
// Its result is the exit status.
int ProgramMain();

#endif
