// The user's terminal (/dev/tty) under the console: curses shows the cell
// buffer on the alternate screen while the program's own screen is up, and
// the terminal is left alone (or written as plain text) while the console
// holds the user's own screen.  Standard output is never touched here.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_TERMINAL_H
#define TOVREN_PLATFORM_HOST_TERMINAL_TERMINAL_H

#include <stdint.h>

#include "platform/host/terminal/key_decoder.h"

// Sets the locale up for UTF-8 glyphs where it can and opens /dev/tty; the
// terminal's description is read when it is first needed.  Writes nothing
// to the terminal.
// False when the process has none.
bool TerminalOpen();
// Gives the terminal back as found (the user's screen, cursor visible,
// keyboard mode) and closes it.  Idempotent.
void TerminalClose();
bool TerminalPresent();
// The terminal type (TERM) as it may be shown in a message.
const char* TerminalName();
// True while curses shows the program's screen.  A terminal that cannot
// show it (a "dumb" one, an unknown TERM, no cursor addressing) never does.
bool TerminalShowing();

// Shows the 80x25 cells (character, attribute), starting curses the first
// time; only cells changed since the last showing are written.  The cursor
// position is 0-based on the screen.
void TerminalShow(const uint8_t* cells, int cursorColumn, int cursorRow, bool cursorVisible);
// Back to the user's own screen (curses suspended).
void TerminalLeave();

// One console byte as plain text at the terminal's own cursor, for output
// while the user's screen is shown.
void TerminalWriteText(uint8_t byte);
// Rings the terminal's bell.
void TerminalBell();

// One key from the terminal, decoded (key_decoder.h), or the news that the
// terminal has gone.  A resize (the screen laid out anew) and a return from
// a stop (modes and screen restored) are handled inside and not reported.
enum TerminalInputKind { InputKey, InputGone };
struct TerminalInput {
    TerminalInputKind kind;
    DecodedKey key;
};
TerminalInput TerminalReadInput();

// For a signal handler: puts the terminal back with async-signal-safe
// calls only (prepared sequences written with write(), termios restored).
void TerminalRestoreInSignal();
// At the end (also from a signal handler): drops what was typed on the
// terminal and not read, when keys were read from it.  TerminalClose does
// it too.
void TerminalDiscardInputInSignal();
// For signal handlers: the process has been continued after a stop, or the
// terminal has changed its size; acted on before the next key is read.
void TerminalResumedInSignal();
void TerminalResizedInSignal();

#endif
