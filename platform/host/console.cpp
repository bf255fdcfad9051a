// The console: an 80x25 buffer of cells that is the truth of the screen
// (ReadRect reads it back), with a window, a current attribute and a
// cursor.  The terminal only ever shows this buffer, at flush points.
//
// The start-up buffer stands for the user's own terminal screen; a copy of
// it is kept, and while the buffer equals that copy the terminal shows the
// user's screen itself, not the program's.
#include <string.h>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/host/internal.h"
#include "platform/host/keys.h"
#include "platform/host/terminal.h"
#include "platform/host/testing.h"

namespace {

const uint8_t Blank = ' ';
const uint8_t StartAttribute = 0x07;
const uint8_t BlinkBit = 0x80;

struct Console {
    uint8_t cells[ScreenCells * CellBytes];
    uint8_t userScreen[ScreenCells * CellBytes];
    int left, top, right, bottom;  // the window, screen coordinates
    int column, row;               // the cursor, relative to the window
    uint8_t attribute;
    uint8_t normalAttribute;
    bool autoScroll;
    int cursorShape;
    int bells;
};

Console console;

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
    console.left = 1;
    console.top = 1;
    console.right = ScreenColumns;
    console.bottom = ScreenRows;
    console.column = 1;
    console.row = 1;
    console.attribute = static_cast<uint8_t>(CellAt(1, 1)[1] & ~BlinkBit);
    console.normalAttribute = console.attribute;
    console.autoScroll = true;
    console.cursorShape = CursorNormal;
    console.bells = 0;
}

struct StartUp {
    StartUp() { StartConsole(); }
} startUp;

bool ShowsUserScreen() {
    return memcmp(console.cells, console.userScreen, sizeof console.cells) == 0;
}

bool OnScreen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows &&
           left <= right && top <= bottom;
}

void BlankRow(int row) {
    for (int column = console.left; column <= console.right; ++column) {
        uint8_t* cell = CellAt(column, row);
        cell[0] = Blank;
        cell[1] = console.attribute;
    }
}

// Everything in the window moves up a row; the new bottom row is blank.
void ScrollWindowUp() {
    size_t width = static_cast<size_t>(console.right - console.left + 1) * CellBytes;
    for (int row = console.top; row < console.bottom; ++row)
        memmove(CellAt(console.left, row), CellAt(console.left, row + 1), width);
    BlankRow(console.bottom);
}

void NextRow() {
    if (console.top + console.row - 1 < console.bottom) ++console.row;
    else ScrollWindowUp();
}

// The buffer's side of WriteChar.
void PutCharacter(uint8_t character) {
    int width = console.right - console.left + 1;
    switch (character) {
    case 7:
        ++console.bells;
        return;
    case 8:
        if (console.column > 1) --console.column;
        return;
    case 10:
        NextRow();
        return;
    case 13:
        console.column = 1;
        return;
    }
    uint8_t* cell = CellAt(console.left + console.column - 1, console.top + console.row - 1);
    cell[0] = character;
    cell[1] = console.attribute;
    if (console.column < width) {
        ++console.column;
        return;
    }
    console.column = 1;
    if (console.autoScroll) NextRow();
}

}  // namespace

void ReadTextState(TextState* state) {
    state->left = static_cast<uint8_t>(console.left);
    state->top = static_cast<uint8_t>(console.top);
    state->right = static_cast<uint8_t>(console.right);
    state->bottom = static_cast<uint8_t>(console.bottom);
    state->attribute = console.attribute;
    state->normalAttribute = console.normalAttribute;
    state->videoMode = 3;
    state->screenRows = ScreenRows;
    state->screenColumns = ScreenColumns;
    state->cursorColumn = static_cast<uint8_t>(console.column);
    state->cursorRow = static_cast<uint8_t>(console.row);
}

void SetTextWindow(int left, int top, int right, int bottom) {
    if (!OnScreen(left, top, right, bottom)) return;
    console.left = left;
    console.top = top;
    console.right = right;
    console.bottom = bottom;
    console.column = 1;
    console.row = 1;
}

void ClearTextWindow() {
    for (int row = console.top; row <= console.bottom; ++row) BlankRow(row);
    console.column = 1;
    console.row = 1;
}

void SetForeground(int colour) {
    console.attribute = static_cast<uint8_t>((console.attribute & 0x70) | (colour & 0x0F));
}

void SetBackground(int colour) {
    console.attribute = static_cast<uint8_t>((console.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void SetAttribute(uint8_t attribute) { console.attribute = attribute; }

void MoveCursor(int column, int row) {
    if (column < 1 || row < 1 || column > console.right - console.left + 1 ||
        row > console.bottom - console.top + 1)
        return;
    console.column = column;
    console.row = row;
}

int CursorColumn() { return console.column; }

int CursorRow() { return console.row; }

// While the terminal shows the user's own screen, console output is the
// user's terminal output too: it is written there as text, and the copy of
// the user's screen follows the buffer.  Otherwise only the buffer changes,
// to be shown at the next flush.
void WriteChar(uint8_t character) {
    bool onUserScreen = ShowsUserScreen();
    if (onUserScreen && TerminalShowing()) TerminalLeave();
    if (onUserScreen) TerminalWriteText(character);
    else if (character == 7 && TerminalPresent()) TerminalBell();
    PutCharacter(character);
    if (onUserScreen) memcpy(console.userScreen, console.cells, sizeof console.cells);
}

void WriteText(const char* text) {
    while (*text) WriteChar(static_cast<uint8_t>(*text++));
}

void SetAutoScroll(bool on) { console.autoScroll = on; }

bool ReadRect(int left, int top, int right, int bottom, void* buffer) {
    if (!OnScreen(left, top, right, bottom)) return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t width = static_cast<size_t>(right - left + 1) * CellBytes;
    for (int row = top; row <= bottom; ++row, out += width) memcpy(out, CellAt(left, row), width);
    return true;
}

void WriteRect(int left, int top, int right, int bottom, const void* buffer) {
    if (!OnScreen(left, top, right, bottom)) return;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    size_t width = static_cast<size_t>(right - left + 1) * CellBytes;
    for (int row = top; row <= bottom; ++row, in += width) memmove(CellAt(left, row), in, width);
}

// The terminal's cursor follows at the next flush, and only while the
// program's screen is shown.
void SetCursorShape(int shape) { console.cursorShape = shape; }

void HostResetConsole() {
    TerminalClose();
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
    if (!TerminalPresent()) return;
    if (ShowsUserScreen()) {
        TerminalLeave();
        return;
    }
    TerminalShow(console.cells, console.left + console.column - 2, console.top + console.row - 2,
                 console.cursorShape != CursorHidden);
}

void HostConsoleClose() { TerminalClose(); }
