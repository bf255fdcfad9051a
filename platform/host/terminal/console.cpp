// The console: an 80x25 buffer of cells that is the truth of the screen
// (ReadRect reads it back), with a window, a current attribute and a
// cursor.  The terminal only ever shows this buffer, at flush points.
//
// The start-up buffer stands for the user's own terminal screen; a copy of
// it is kept, and while the buffer equals that copy the terminal shows the
// user's screen itself, not the program's.
#include <string.h>
#include <unistd.h>

#include "platform/common/cells.h"
#include "platform/console.h"
#include "platform/host/quoted_names.h"
#include "platform/host/signals.h"
#include "platform/host/startup.h"
#include "platform/host/subsystems.h"
#include "platform/host/terminal/console.h"
#include "platform/host/terminal/keys.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/testing.h"
#include "platform/host/write_all.h"
#include "platform/services.h"

namespace {

const uint8_t Blank = ' ';
const uint8_t StartAttribute = 0x07;
const uint8_t BlinkBit = 0x80;
const uint8_t TextVideoMode = 3;

// The cells, and what the host keeps beside them; the window, cursor and
// attribute are the shared console's.
struct HostCells {
    uint8_t cells[ScreenCells * CellBytes];
    uint8_t userScreen[ScreenCells * CellBytes];
    int cursorShape;
    int bells;
};

HostCells console;

uint8_t* CellAt(int column, int row) {
    return &console.cells[((row - 1) * ScreenColumns + (column - 1)) * CellBytes];
}

// Blanks in 07h, cursor at the top-left of the whole screen; the start-up
// attribute is the one under the cursor without its blink bit.
void StartConsole() {
    for (int i = 0; i < ScreenCells; ++i) {
        console.cells[i * CellBytes] = Blank;
        console.cells[i * CellBytes + 1] = StartAttribute;
    }
    memcpy(console.userScreen, console.cells, sizeof console.cells);
    TextState start = {};
    start.cursorColumn = 1;
    start.cursorRow = 1;
    start.attribute = static_cast<uint8_t>(CellAt(1, 1)[1] & ~BlinkBit);
    start.videoMode = TextVideoMode;
    start.screenRows = ScreenRows;
    start.screenColumns = ScreenColumns;
    ConsoleBegin(start);
    console.cursorShape = CursorNormal;
    console.bells = 0;
}

// The terminal's part of what the run-time calls.
const HostTerminalPart terminalPart = {
    TerminalRestoreInSignal, TerminalDiscardInputInSignal, TerminalResumedInSignal, TerminalResizedInSignal,
    HostConsoleSync,
};

struct StartUp {
    StartUp() {
        StartConsole();
        HostRegisterTerminalPart(&terminalPart);
    }
} startUp;

bool ShowsUserScreen() {
    return memcmp(console.cells, console.userScreen, sizeof console.cells) == 0;
}

// While the buffer equals the user's screen the terminal shows that screen
// itself, and the program's is put away.  True then.
bool UserScreenShown() {
    if (!ShowsUserScreen()) return false;
    TerminalLeave();
    return true;
}

void WriteError(const char* text) { HostWriteAll(write, STDERR_FILENO, text, strlen(text)); }

// Without a screen (--list, --install) what the program writes on the
// console is a message for the user, such as the fatal one of an exhausted
// heap: it goes to standard error, a line at a time after the program's
// name, with every byte outside printable ASCII written as \xNN so that
// nothing reaches the terminal as a control.  The line is held here, not
// on the heap, which may be what ran out.
bool messagesToStdErr = false;
const char MessagePrefix[] = "tovren-setup: ";
char messageLine[sizeof MessagePrefix - 1 + 4 * ScreenColumns + 2];
size_t messageLength = 0;

void EndMessageLine() {
    if (messageLength == 0) return;
    messageLine[messageLength++] = '\n';
    messageLine[messageLength] = 0;
    WriteError(messageLine);
    messageLength = 0;
}

void AddToMessage(uint8_t character) {
    const char hex[] = "0123456789ABCDEF";
    switch (character) {
        case 10: EndMessageLine(); return;
        case 7: case 8: case 13: return;  // the console's controls
        default: break;
    }
    if (messageLength + 4 + 2 > sizeof messageLine) EndMessageLine();
    if (messageLength == 0) {
        memcpy(messageLine, MessagePrefix, sizeof MessagePrefix - 1);
        messageLength = sizeof MessagePrefix - 1;
    }
    if (character >= 0x20 && character < 0x7F) {
        messageLine[messageLength++] = static_cast<char>(character);
        return;
    }
    messageLine[messageLength++] = '\\';
    messageLine[messageLength++] = 'x';
    messageLine[messageLength++] = hex[character >> 4];
    messageLine[messageLength++] = hex[character & 0x0F];
}

// A terminal the screen cannot be shown on is no place to take keys from:
// the user would choose blind.  The run ends before the first key, with
// nothing drawn and nothing installed.  (Keys from a file still work:
// nothing is drawn then.)
[[noreturn]] void RefuseTerminal() {
    const char* name = TerminalName();
    if (*name) {
        // (Gone before the end, which a test's end hook leaves past every
        // destructor.  Where no memory is left for the line, its words
        // without the name.)
        HostText line("tovren-setup: cannot show the setup screen on terminal type ");
        HostAppendName(&line, name, '\'');
        line.Append('\n');
        WriteError(line.Complete() ? line.Text() : "tovren-setup: cannot show the setup screen on this terminal type\n");
        line.Release();
    } else {
        WriteError("tovren-setup: cannot show the setup screen: TERM is not set\n");
    }
    HostCleanUp(CleanUpUnfinishedFiles);
    HostEnd(1);
}

}  // namespace

void CellPut(int column, int row, uint8_t character, uint8_t attribute) {
    uint8_t* cell = CellAt(column, row);
    cell[0] = character;
    cell[1] = attribute;
}

void CellRowCopy(int left, int right, int toRow, int fromRow) {
    memmove(CellAt(left, toRow), CellAt(left, fromRow),
            static_cast<size_t>(right - left + 1) * CellBytes);
}

void CellRowRead(int left, int row, int count, uint8_t* cells) {
    memcpy(cells, CellAt(left, row), static_cast<size_t>(count) * CellBytes);
}

void CellRowWrite(int left, int row, int count, const uint8_t* cells) {
    memmove(CellAt(left, row), cells, static_cast<size_t>(count) * CellBytes);
}

void ConsoleRingBell() { ++console.bells; }

// The terminal's cursor follows at the next flush.  The state put back
// after the user's screen (the end of the run, the end of a dialog over
// it) is the moment to show that screen again, before what comes next
// (a long copy, say) keeps the terminal waiting.
void ConsoleCursorMoved() {
    if (TerminalShowing()) UserScreenShown();
}

// While the terminal shows the user's own screen, console output is the
// user's terminal output too: it is written there as text, and the copy of
// the user's screen follows the buffer.  Otherwise only the buffer changes,
// to be shown at the next flush.
void WriteChar(uint8_t character) {
    if (messagesToStdErr) {
        AddToMessage(character);
        ConsolePut(character);
        return;
    }
    bool onUserScreen = UserScreenShown();
    if (onUserScreen) TerminalWriteText(character);
    else if (character == 7 && TerminalPresent()) TerminalBell();
    ConsolePut(character);
    if (onUserScreen) memcpy(console.userScreen, console.cells, sizeof console.cells);
}

void WriteText(const char* text) {
    while (*text) WriteChar(static_cast<uint8_t>(*text++));
}

// The terminal's cursor follows at the next flush, and only while the
// program's screen is shown.
void SetCursorShape(int shape) { console.cursorShape = shape; }

// The terminal shows the 80x25 buffer whatever it is: nothing to switch.
bool EnterProgramMode() { return false; }
void LeaveProgramMode() {}

void HostResetConsole() {
    TerminalClose();
    messagesToStdErr = false;
    messageLength = 0;
    StartConsole();
    ResetKeys();
}

int HostCursorShape() { return console.cursorShape; }

int HostBellCount() { return console.bells; }

void HostConsoleOpen() {
    bool present = TerminalOpen();
    InstallConsoleSignalHandlers();
    UseHostKeyboard(present);
}

void HostConsoleSync() {
    if (!TerminalPresent() || UserScreenShown()) return;
    int column, row;
    ConsoleCursorPosition(&column, &row);
    TerminalShow(console.cells, column - 1, row - 1, console.cursorShape != CursorHidden);
    if (!TerminalShowing() && KeysFromTerminal()) RefuseTerminal();
}

void HostConsoleMessagesToStdErr() { messagesToStdErr = true; }

void HostConsoleClose() {
    EndMessageLine();
    TerminalClose();
}
