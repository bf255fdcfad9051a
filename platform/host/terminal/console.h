// The host console's seam to the rest of the host layer: opening the
// terminal, bringing it up to date before anything else reaches it, and
// giving it back.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_CONSOLE_H
#define TOVREN_PLATFORM_HOST_TERMINAL_CONSOLE_H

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

#endif
