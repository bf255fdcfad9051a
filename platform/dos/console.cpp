// The text console in video memory: cells are read and written directly in
// the text page (B800h, or B000h on a monochrome adapter), the cursor is
// placed and shaped through the video BIOS (INT 10h).  No DOS call is made
// here, so the disk-error dialog can draw inside the critical-error call.
// The window, cursor and attribute rules are the shared console's.
#include "platform/common/cells.h"
#include "platform/console.h"
#include "platform/dos/internal.h"

namespace {

const uint16_t BiosDataSegment = 0x40;
const uint16_t BiosVideoMode = 0x49;
const uint16_t BiosScreenColumns = 0x4A;
const uint16_t BiosScreenRowsLessOne = 0x84;
const uint8_t MonochromeMode = 7;

uint16_t videoSegment;
uint8_t videoMode;

uint16_t CellOffset(int screenColumn, int screenRow) {
    return static_cast<uint16_t>(((screenRow - 1) * ScreenColumns + (screenColumn - 1)) * CellBytes);
}

// The hardware cursor follows the console's (page 0).
void PlaceBiosCursor() {
    int column, row;
    ConsoleCursorPosition(&column, &row);
    uint16_t ax = 0x0200;
    uint16_t bx = 0;
    uint16_t dx = static_cast<uint16_t>(((row - 1) << 8) | (column - 1));
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "ecx", "memory");
}

}  // namespace

void CellPut(int column, int row, uint8_t character, uint8_t attribute) {
    FarPokeWord(videoSegment, CellOffset(column, row),
                static_cast<uint16_t>((attribute << 8) | character));
}

void CellRowCopy(int left, int right, int toRow, int fromRow) {
    MoveWithinFar(videoSegment, CellOffset(left, toRow), CellOffset(left, fromRow),
                  static_cast<uint16_t>((right - left + 1) * CellBytes));
}

void CellRowRead(int left, int row, int count, uint8_t* cells) {
    CopyFromFar(cells, videoSegment, CellOffset(left, row), static_cast<uint16_t>(count * CellBytes));
}

void CellRowWrite(int left, int row, int count, const uint8_t* cells) {
    CopyToFar(videoSegment, CellOffset(left, row), cells, static_cast<uint16_t>(count * CellBytes));
}

void ConsoleRingBell() {
    uint16_t ax = 0x0E07;
    uint16_t bx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "ecx", "edx", "memory");
}

void ConsoleCursorMoved() { PlaceBiosCursor(); }

// The console as the program finds it: the whole screen as the window, the
// BIOS's cursor, and the attribute under it without the blink bit.
void ConsoleStart() {
    videoMode = FarPeekByte(BiosDataSegment, BiosVideoMode);
    videoSegment = videoMode == MonochromeMode ? 0xB000 : 0xB800;
    TextState start = {};
    start.videoMode = videoMode;
    start.screenColumns = FarPeekByte(BiosDataSegment, BiosScreenColumns);
    uint8_t rows = FarPeekByte(BiosDataSegment, BiosScreenRowsLessOne);
    start.screenRows = static_cast<uint8_t>(rows == 0 ? ScreenRows : rows + 1);
    uint16_t ax = 0x0300;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
    int row = (dx >> 8) + 1;
    int column = (dx & 0xFF) + 1;
    if (row > ScreenRows) row = ScreenRows;
    if (column > ScreenColumns) column = ScreenColumns;
    start.cursorRow = static_cast<uint8_t>(row);
    start.cursorColumn = static_cast<uint8_t>(column);
    uint16_t cell = FarPeekWord(videoSegment, CellOffset(column, row));
    start.attribute = static_cast<uint8_t>((cell >> 8) & 0x7F);
    ConsoleBegin(start);
}

void WriteChar(uint8_t character) {
    ConsolePut(character);
    PlaceBiosCursor();
}

// The hardware cursor is placed once, after the whole text.
void WriteText(const char* text) {
    while (*text != 0) ConsolePut(static_cast<uint8_t>(*text++));
    PlaceBiosCursor();
}

// Start and end scan lines through the BIOS: 20h in the start line switches
// the cursor off; the underline is the bottom two lines of the cell.
void SetCursorShape(int shape) {
    uint16_t cx;
    if (shape == CursorHidden) {
        cx = 0x2000;
    } else {
        cx = videoMode == MonochromeMode ? 0x0B0C : 0x0607;
    }
    uint16_t ax = static_cast<uint16_t>(0x0100 | videoMode);  // AL: the mode, for old BIOSes
    asm volatile("int $0x10" : "+a"(ax), "+c"(cx) : : "ebx", "edx", "memory");
}
