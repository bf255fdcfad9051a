// Seams between the parts of the host platform layer (the console and
// terminal on one side, the DOS services on the other).
#ifndef TOVREN_PLATFORM_HOST_INTERNAL_H
#define TOVREN_PLATFORM_HOST_INTERNAL_H

#include <signal.h>

#include "platform/host/owned_files.h"

// Console side (console.cpp, terminal.cpp, keys.cpp) ----------------------

// Opens /dev/tty for the console when the process has a terminal (writes
// nothing to it yet) and installs the signal handlers; without one the
// console runs headless on its cell buffer.
void HostConsoleOpen();
// Brings the terminal in line with the cell buffer now: while the buffer
// shows the user's own screen the terminal shows it too (the UI is left);
// otherwise the UI is drawn.  Called before anything else reaches the
// terminal (standard output, the end of the program).
void HostConsoleSync();
// Gives the terminal back as the user had it: the user's screen, keyboard
// mode, cursor visible, output flushed.  Idempotent.
void HostConsoleClose();
// For a run that never opens the console (--list, --install): text written
// on the console from now on (a fatal message) goes to standard error, one
// "tovren-setup: " line for each of its lines.
void HostConsoleMessagesToStdErr();

// DOS side (process.cpp, owned_files.cpp) ---------------------------------

// Ends the program with `status` (or calls the test hook of HostOnEnd):
// standard output flushed, the console closed.
[[noreturn]] void HostEnd(int status);

// Signals (signals.cpp) ----------------------------------------------------

// Holds off the signals whose handlers end the run (and remove the files
// recorded for it), while a file is made and recorded; the mask before the
// hold goes into `before`, for HostReleaseEndingSignals to put back.  A
// signal that comes meanwhile is taken when the mask is put back.
void HostHoldEndingSignals(sigset_t* before);
void HostReleaseEndingSignals(const sigset_t* before);

#endif
