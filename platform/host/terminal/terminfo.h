// What the terminal's description (terminfo) says about it: whether the
// screen can be shown there at all, its alternate screen and cursor report,
// its key strings, and its control strings as plain bytes.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_TERMINFO_H
#define TOVREN_PLATFORM_HOST_TERMINAL_TERMINFO_H

#include <stddef.h>

#include "platform/host/terminal/key_decoder.h"
#include "platform/host/text_buffer.h"

struct TerminalDescription {
    const char* name;      // TERM, whole, from the environment ("" without one)
    bool drivable;         // known, and able to address its cursor
    bool alternateScreen;  // smcup
    bool cursorReport;     // u7: answers Esc [ 6 n
    TerminalKeyString keyStrings[48];
    size_t keyStringCount;
};

// Reads the description of TERM for the terminal on `fd`, writing nothing
// to it.  A TERM without a description gives one that is not drivable.
void DescribeTerminal(int fd, TerminalDescription* description);
// The same from the description curses has read for its current screen.
void DescribeCurrentTerminal(TerminalDescription* description);

// A control string prepared to be written in one piece, whole however long
// the description makes it: in memory of its own, which it says it could
// not get (Complete) rather than hold a string cut off.
typedef HostText Sequence;

// Appends a terminfo string without its "$<...>" padding delays; a missing
// string appends nothing.
void AppendTerminfoText(Sequence* sequence, const char* value);
// The current terminal's string `capability` as a Sequence (empty when the
// terminal has none).
void SetSequence(Sequence* sequence, const char* capability);
// Whether the current terminal has string `capability`, not empty.
bool HasCapability(const char* name);

#endif
