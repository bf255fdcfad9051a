// The terminal device under the console: /dev/tty opened once, the locale
// set up for its glyphs, its description read when first needed, and the
// calls the signal handlers make.  curses is started only the first time
// the program's screen must be shown (terminal_screen.cpp), because
// starting it switches the terminal to its alternate screen; a run that
// never draws leaves the user's terminal exactly as it was.  curses only
// draws: keys are read and decoded in terminal_input.cpp, from the bytes
// the terminal sends, after the terminal's own description and the common
// VT100/xterm forms (key_decoder.h).
#include "platform/host/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/terminal/terminal_state.h"
#include "platform/host/terminal/tty_modes.h"
#include "platform/host/write_all.h"

TerminalState terminal = {-1, false, false, {}, 0, 0, 0, 0, 0};

namespace {

bool CodesetIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

// The user's character type where it is UTF-8; otherwise a UTF-8 one if
// the system has one; otherwise the glyphs fall back to ASCII.  The
// character type is all the program takes from the locale (its texts are
// its own), so the other categories are never loaded.
void SetUpLocale() {
    setlocale(LC_CTYPE, "");
    terminal.utf8 = CodesetIsUtf8();
    if (!terminal.utf8 && setlocale(LC_CTYPE, "C.UTF-8")) terminal.utf8 = CodesetIsUtf8();
}

}  // namespace

void WriteToTerminal(const char* bytes, size_t count) {
    if (terminal.fd >= 0) HostWriteAll(write, terminal.fd, bytes, count);
}

void EnsureDescribed() {
    if (terminal.described || terminal.fd < 0) return;
    terminal.described = true;
    DescribeTerminal(terminal.fd, &terminal.description);
    InputLearnKeyStrings(terminal.description.keyStrings, terminal.description.keyStringCount);
}

void DescribeFromCurses() {
    if (terminal.described) return;
    terminal.described = true;
    DescribeCurrentTerminal(&terminal.description);
    InputLearnKeyStrings(terminal.description.keyStrings, terminal.description.keyStringCount);
}

bool TerminalOpen() {
    if (terminal.fd >= 0) return true;
    SetUpLocale();
    // The screen's size is the terminal's own, whatever these say.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.fd < 0) return false;
    SaveUserModes(terminal.fd);
    ScreenReset();
    terminal.showing = 0;
    terminal.resumed = terminal.resized = terminal.givenBack = terminal.keysRead = 0;
    terminal.described = false;
    terminal.description.drivable = false;
    InputReset();
    return true;
}

void TerminalClose() {
    ScreenClose();
    if (terminal.fd >= 0) {
        TerminalDiscardInputInSignal();
        RestoreUserModes(terminal.fd, TCSADRAIN);
        int fd = terminal.fd;
        terminal.fd = -1;
        close(fd);
    }
    ForgetUserModes();
    ScreenReset();
    terminal.description.drivable = false;
    terminal.described = false;
}

bool TerminalPresent() { return terminal.fd >= 0; }

const char* TerminalName() { return terminal.description.name ? terminal.description.name : ""; }

void TerminalRestoreInSignal() {
    int fd = terminal.fd;
    if (fd < 0) return;
    ScreenRestoreInSignal();
    RestoreUserModes(fd, TCSANOW);
}

// Keys typed during the run and not read (type-ahead during a long copy,
// the rest of a paste) were meant for the program: they must not reach the
// shell as a command.  Only ever the terminal's input: a pipe or a file on
// standard input is left as it is.
void TerminalDiscardInputInSignal() {
    if (terminal.fd >= 0 && terminal.keysRead) tcflush(terminal.fd, TCIFLUSH);
}

void TerminalResumedInSignal() { terminal.resumed = 1; }

void TerminalResizedInSignal() { terminal.resized = 1; }
