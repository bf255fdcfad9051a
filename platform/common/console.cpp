// The console's rules, shared by every platform: the active window, the
// window-relative cursor, the current attribute and AutoScroll.  The cells
// themselves are the platform's (platform/common/cells.h).  WriteChar,
// WriteText and SetCursorShape are the platform's own too, since showing a
// character or a cursor is where platforms differ.
#include "platform/common/cells.h"

namespace {

struct ConsoleState {
    int left, top, right, bottom;  // the window, screen coordinates
    int column, row;               // the cursor, relative to the window
    uint8_t attribute;
    uint8_t normalAttribute;
    uint8_t videoMode;
    uint8_t screenRows;
    uint8_t screenColumns;
    bool autoScroll;
};

ConsoleState console;

int WindowWidth() { return console.right - console.left + 1; }
int WindowHeight() { return console.bottom - console.top + 1; }

bool OnScreen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= console.screenColumns && bottom <= console.screenRows &&
           left <= right && top <= bottom;
}

void BlankRow(int row) {
    for (int column = console.left; column <= console.right; ++column)
        CellPut(column, row, ' ', console.attribute);
}

// Everything in the window moves up a row; the new bottom row is blank.
void ScrollWindowUp() {
    for (int row = console.top; row < console.bottom; ++row)
        CellRowCopy(console.left, console.right, row, row + 1);
    BlankRow(console.bottom);
}

// A move below the window's bottom row scrolls the window instead.
void LineFeed() {
    if (console.row < WindowHeight()) ++console.row;
    else ScrollWindowUp();
}

}  // namespace

void ConsoleResize(int columns, int rows) {
    console.screenColumns = static_cast<uint8_t>(columns);
    console.screenRows = static_cast<uint8_t>(rows);
    console.left = 1;
    console.top = 1;
    console.right = columns;
    console.bottom = rows;
    console.column = 1;
    console.row = 1;
}

void ConsoleBegin(const TextState& start) {
    ConsoleResize(start.screenColumns, start.screenRows);
    console.column = start.cursorColumn;
    console.row = start.cursorRow;
    console.attribute = start.attribute;
    console.normalAttribute = start.attribute;
    console.videoMode = start.videoMode;
    console.autoScroll = true;
}

void ConsolePut(uint8_t character) {
    switch (character) {
        case 7:
            ConsoleRingBell();
            return;
        case 8:
            if (console.column > 1) --console.column;
            return;
        case 10:
            LineFeed();
            return;
        case 13:
            console.column = 1;
            return;
        default:
            break;
    }
    CellPut(console.left + console.column - 1, console.top + console.row - 1, character,
            console.attribute);
    if (console.column < WindowWidth()) {
        ++console.column;
        return;
    }
    // Past the right edge: the next row with AutoScroll on, the same row
    // with it off (so a corner in the screen's last cell scrolls nothing).
    console.column = 1;
    if (console.autoScroll) LineFeed();
}

void ConsoleCursorPosition(int* column, int* row) {
    *column = console.left + console.column - 1;
    *row = console.top + console.row - 1;
}

void ReadTextState(TextState* state) {
    state->left = static_cast<uint8_t>(console.left);
    state->top = static_cast<uint8_t>(console.top);
    state->right = static_cast<uint8_t>(console.right);
    state->bottom = static_cast<uint8_t>(console.bottom);
    state->attribute = console.attribute;
    state->normalAttribute = console.normalAttribute;
    state->videoMode = console.videoMode;
    state->screenRows = console.screenRows;
    state->screenColumns = console.screenColumns;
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
    ConsoleCursorMoved();
}

void ClearTextWindow() {
    for (int row = console.top; row <= console.bottom; ++row) BlankRow(row);
    console.column = 1;
    console.row = 1;
    ConsoleCursorMoved();
}

void SetForeground(int colour) {
    console.attribute = static_cast<uint8_t>((console.attribute & 0x70) | (colour & 0x0F));
}

void SetBackground(int colour) {
    console.attribute = static_cast<uint8_t>((console.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void SetAttribute(uint8_t attribute) { console.attribute = attribute; }

void MoveCursor(int column, int row) {
    if (column < 1 || row < 1 || column > WindowWidth() || row > WindowHeight()) return;
    console.column = column;
    console.row = row;
    ConsoleCursorMoved();
}

int CursorColumn() { return console.column; }
int CursorRow() { return console.row; }

void SetAutoScroll(bool on) { console.autoScroll = on; }

bool ReadRect(int left, int top, int right, int bottom, void* buffer) {
    if (!OnScreen(left, top, right, bottom)) return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int width = right - left + 1;
    for (int row = top; row <= bottom; ++row, out += width * CellBytes)
        CellRowRead(left, row, width, out);
    return true;
}

void WriteRect(int left, int top, int right, int bottom, const void* buffer) {
    if (!OnScreen(left, top, right, bottom)) return;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    int width = right - left + 1;
    for (int row = top; row <= bottom; ++row, in += width * CellBytes)
        CellRowWrite(left, row, width, in);
}
