// What the parts of the terminal share: the open device and its
// description (terminal.cpp), the flags the signal handlers set, and the
// guard that holds those signals off while the terminal is written or a
// key decoded.  The screen (terminal_screen.cpp) and the input
// (terminal_input.cpp) work on this state; terminal.h is their face.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_TERMINAL_STATE_H
#define TOVREN_PLATFORM_HOST_TERMINAL_TERMINAL_STATE_H

#include <signal.h>
#include <stddef.h>
#include <termios.h>

#include "platform/host/signals.h"
#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/terminfo.h"

struct TerminalState {
    int fd;     // /dev/tty, -1 when closed
    bool utf8;  // the locale's character set is UTF-8
    // The description, read when first needed (a run that never draws or
    // reads a key needs none of it).
    bool described;
    TerminalDescription description;
    // True while curses shows the program's screen.
    volatile sig_atomic_t showing;
    // Set by the signal handlers, acted on before the next key is read.
    volatile sig_atomic_t resumed;
    volatile sig_atomic_t resized;
    // Set when a stop's handler has put the user's screen back over the
    // program's (a SIGSTOP from outside gives no such chance).
    volatile sig_atomic_t givenBack;
    // Keys have been read from the terminal: what is typed and unread at
    // the end is the program's, not the shell's.
    volatile sig_atomic_t keysRead;
};
extern TerminalState terminal;

// Reads the terminal's description if it has not been read yet.
void EnsureDescribed();
// The same from the description curses has just read for its screen, so
// that a run which shows its screen first reads the description once.
void DescribeFromCurses();
// Writes all of `bytes` to the terminal (nothing when it is closed).
void WriteToTerminal(const char* bytes, size_t count);
inline void WriteSequence(const Sequence& sequence) { WriteToTerminal(sequence.Text(), sequence.Length()); }

// A stop, a continuation or a resize is held off while the terminal is
// being written or a key decoded, and taken only where the reading loop
// waits (ppoll): a stop never cuts a picture in two, and a continuation
// is never missed just before the wait.
struct HoldTerminalSignals : SignalHold {
    HoldTerminalSignals() : SignalHold(TerminalSignalsHeld) {}
};

// terminal_screen.cpp, for the other parts.
// After a stop (Ctrl-Z, then fg) the terminal is as the user had it; the
// program's modes and screen come back (or, while the user's screen is
// shown, `readMode` is set again for the read under way).
void ScreenResume(const struct termios* readMode);
// The terminal has a new size: the picture is laid out anew.
void ScreenResized();
// Puts the user's screen back and ends curses (TerminalClose).
void ScreenClose();
// Forgets what the screen had (TerminalOpen).
void ScreenReset();
// True while the terminal is too small for the screen and shows a request
// to enlarge it in its place.
bool ScreenAsksToEnlarge();
// For a signal handler: writes the prepared sequence that puts the user's
// screen back, when the program's is shown.
void ScreenRestoreInSignal();

// terminal_input.cpp, for the other parts.
// A fresh decoder, without the terminal's key strings (TerminalOpen).
void InputReset();
// The description's key strings come first from now on.
void InputLearnKeyStrings(const TerminalKeyString* strings, size_t count);
// Asks the terminal where its cursor is (Esc [ 6 n) and waits a little for
// the answer; the 0-based row and column, or false.  Keys typed meanwhile
// are kept for later.
bool AskCursorPosition(int* row, int* column);

#endif
