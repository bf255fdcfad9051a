// The text console in video memory: cells are read and written directly in
// the text page (B800h, or B000h on a monochrome adapter), the cursor is
// placed and shaped through the video BIOS (INT 10h).  No DOS call is made
// here, so the disk-error dialog can draw inside the critical-error call.
#include "platform/console.h"
#include "platform/dos/internal.h"

namespace {

const uint16_t BiosDataSegment = 0x40;
const uint16_t BiosVideoMode = 0x49;
const uint16_t BiosScreenColumns = 0x4A;
const uint16_t BiosScreenRowsLessOne = 0x84;
const uint8_t MonochromeMode = 7;

struct Console {
    uint16_t videoSegment;
    uint8_t left, top, right, bottom;  // the window, screen coordinates
    uint8_t column, row;               // the cursor, window coordinates
    uint8_t attribute;
    uint8_t normalAttribute;
    uint8_t videoMode;
    uint8_t screenRows;
    uint8_t screenColumns;
    bool autoScroll;
};

Console console;

uint16_t CellOffset(int screenColumn, int screenRow) {
    return static_cast<uint16_t>(((screenRow - 1) * ScreenColumns + (screenColumn - 1)) * CellBytes);
}

// The hardware cursor follows the console's (page 0).
void PlaceBiosCursor() {
    uint16_t ax = 0x0200;
    uint16_t bx = 0;
    uint16_t dx = static_cast<uint16_t>(((console.top + console.row - 2) << 8) |
                                        (console.left + console.column - 2));
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "ecx", "memory");
}

void Bell() {
    uint16_t ax = 0x0E07;
    uint16_t bx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "ecx", "edx", "memory");
}

int WindowWidth() { return console.right - console.left + 1; }
int WindowHeight() { return console.bottom - console.top + 1; }

// Blanks one window row in the current attribute.
void BlankRow(int screenRow) {
    uint16_t cell = static_cast<uint16_t>((console.attribute << 8) | ' ');
    for (int column = console.left; column <= console.right; ++column) {
        FarPokeWord(console.videoSegment, CellOffset(column, screenRow), cell);
    }
}

// Every window row moves up one; the bottom row becomes blank.
void ScrollWindowUp() {
    uint16_t width = static_cast<uint16_t>(WindowWidth() * CellBytes);
    for (int row = console.top; row < console.bottom; ++row) {
        MoveWithinFar(console.videoSegment, CellOffset(console.left, row),
                      CellOffset(console.left, row + 1), width);
    }
    BlankRow(console.bottom);
}

void LineFeed() {
    if (console.row < WindowHeight()) {
        ++console.row;
    } else {
        ScrollWindowUp();
    }
}

bool OnScreen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows &&
           left <= right && top <= bottom;
}

// One character without moving the hardware cursor.
void PutChar(uint8_t character) {
    switch (character) {
        case 7:
            Bell();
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
    FarPokeWord(console.videoSegment,
                CellOffset(console.left + console.column - 1, console.top + console.row - 1),
                static_cast<uint16_t>((console.attribute << 8) | character));
    if (console.column < WindowWidth()) {
        ++console.column;
    } else {
        console.column = 1;
        if (console.autoScroll) LineFeed();
    }
}

}  // namespace

// The console as the program finds it: the whole screen as the window, the
// BIOS's cursor, and the attribute under it without the blink bit.
void ConsoleStart() {
    console.videoMode = FarPeekByte(BiosDataSegment, BiosVideoMode);
    console.videoSegment = console.videoMode == MonochromeMode ? 0xB000 : 0xB800;
    console.screenColumns = FarPeekByte(BiosDataSegment, BiosScreenColumns);
    uint8_t rows = FarPeekByte(BiosDataSegment, BiosScreenRowsLessOne);
    console.screenRows = static_cast<uint8_t>(rows == 0 ? ScreenRows : rows + 1);
    console.left = 1;
    console.top = 1;
    console.right = ScreenColumns;
    console.bottom = ScreenRows;
    uint16_t ax = 0x0300;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
    int row = (dx >> 8) + 1;
    int column = (dx & 0xFF) + 1;
    if (row > ScreenRows) row = ScreenRows;
    if (column > ScreenColumns) column = ScreenColumns;
    console.row = static_cast<uint8_t>(row);
    console.column = static_cast<uint8_t>(column);
    uint16_t cell = FarPeekWord(console.videoSegment, CellOffset(column, row));
    console.attribute = static_cast<uint8_t>((cell >> 8) & 0x7F);
    console.normalAttribute = console.attribute;
    console.autoScroll = true;
}

void ReadTextState(TextState* state) {
    state->left = console.left;
    state->top = console.top;
    state->right = console.right;
    state->bottom = console.bottom;
    state->attribute = console.attribute;
    state->normalAttribute = console.normalAttribute;
    state->videoMode = console.videoMode;
    state->screenRows = console.screenRows;
    state->screenColumns = console.screenColumns;
    state->cursorColumn = console.column;
    state->cursorRow = console.row;
}

void SetTextWindow(int left, int top, int right, int bottom) {
    if (!OnScreen(left, top, right, bottom)) return;
    console.left = static_cast<uint8_t>(left);
    console.top = static_cast<uint8_t>(top);
    console.right = static_cast<uint8_t>(right);
    console.bottom = static_cast<uint8_t>(bottom);
    console.column = 1;
    console.row = 1;
    PlaceBiosCursor();
}

void ClearTextWindow() {
    for (int row = console.top; row <= console.bottom; ++row) BlankRow(row);
    console.column = 1;
    console.row = 1;
    PlaceBiosCursor();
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
    console.column = static_cast<uint8_t>(column);
    console.row = static_cast<uint8_t>(row);
    PlaceBiosCursor();
}

int CursorColumn() { return console.column; }
int CursorRow() { return console.row; }

void WriteChar(uint8_t character) {
    PutChar(character);
    PlaceBiosCursor();
}

void WriteText(const char* text) {
    while (*text != 0) PutChar(static_cast<uint8_t>(*text++));
    PlaceBiosCursor();
}

void SetAutoScroll(bool on) { console.autoScroll = on; }

bool ReadRect(int left, int top, int right, int bottom, void* buffer) {
    if (!OnScreen(left, top, right, bottom)) return false;
    uint8_t* to = static_cast<uint8_t*>(buffer);
    uint16_t width = static_cast<uint16_t>((right - left + 1) * CellBytes);
    for (int row = top; row <= bottom; ++row) {
        CopyFromFar(to, console.videoSegment, CellOffset(left, row), width);
        to += width;
    }
    return true;
}

void WriteRect(int left, int top, int right, int bottom, const void* buffer) {
    if (!OnScreen(left, top, right, bottom)) return;
    const uint8_t* from = static_cast<const uint8_t*>(buffer);
    uint16_t width = static_cast<uint16_t>((right - left + 1) * CellBytes);
    for (int row = top; row <= bottom; ++row) {
        CopyToFar(console.videoSegment, CellOffset(left, row), from, width);
        from += width;
    }
}

// Start and end scan lines through the BIOS: 20h in the start line switches
// the cursor off; the underline is the bottom two lines of the cell.
void SetCursorShape(int shape) {
    uint16_t cx;
    if (shape == CursorHidden) {
        cx = 0x2000;
    } else {
        cx = console.videoMode == MonochromeMode ? 0x0B0C : 0x0607;
    }
    uint16_t ax = static_cast<uint16_t>(0x0100 | console.videoMode);  // AL: the mode, for old BIOSes
    asm volatile("int $0x10" : "+a"(ax), "+c"(cx) : : "ebx", "edx", "memory");
}
