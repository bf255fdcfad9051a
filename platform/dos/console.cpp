// The text console in video memory: cells are read and written directly in
// the active display page (at B800h, or B000h on a monochrome adapter), in
// the size the BIOS reports (40 or 80 columns, 25 to 50 rows and more); the
// cursor is placed and shaped through the video BIOS (INT 10h).  No DOS call
// is made here, so the disk-error dialog can draw inside the critical-error
// call.
// The window, cursor and attribute rules are the shared console's.
#include "platform/common/cells.h"
#include "platform/console.h"
#include "platform/dos/internal.h"

namespace {

const uint16_t BiosDataSegment = 0x40;
const uint16_t BiosVideoMode = 0x49;
const uint16_t BiosScreenRowsLessOne = 0x84;
const uint16_t BiosCharacterHeight = 0x85;
const uint8_t MonochromeMode = 7;
const uint8_t ColourTextMode = 3;

// The video state the screen is in: the BIOS's mode, its size in cells,
// the active display page and where that page starts in video memory.
struct Video {
    uint8_t mode;
    uint8_t page;
    uint8_t columns;
    uint8_t rows;
    uint16_t segment;
    uint16_t start;
};

Video shown;
// The user's mode, page, rows and character height, for LeaveProgramMode.
uint8_t userMode;
uint8_t userPage;
uint8_t userRows;
uint8_t userHeight;
bool switched = false;
int cursorShape = CursorNormal;

// The BIOS's video fields from 0040:0049h on, read in one copy.
struct __attribute__((packed)) BiosVideoArea {
    uint8_t mode;
    uint16_t columns;
    uint16_t pageBytes;
    uint16_t pageStart;
    uint16_t cursors[8];
    uint16_t cursorShape;
    uint8_t page;
};
static_assert(sizeof(BiosVideoArea) == 0x62 - 0x49 + 1, "0040:0049h to 0040:0062h");

// A BIOS without the row count (CGA, MDA) has 25 rows.
void ReadVideo() {
    BiosVideoArea area;
    CopyFromFar(&area, BiosDataSegment, BiosVideoMode, sizeof area);
    shown.mode = area.mode;
    shown.page = area.page;
    shown.columns = static_cast<uint8_t>(area.columns);
    uint8_t rows = FarPeekByte(BiosDataSegment, BiosScreenRowsLessOne);
    shown.rows = static_cast<uint8_t>(rows == 0 ? ScreenRows : rows + 1);
    shown.segment = shown.mode == MonochromeMode ? 0xB000 : 0xB800;
    shown.start = area.pageStart;
}

bool TextMode() { return shown.mode <= ColourTextMode || shown.mode == MonochromeMode; }

uint16_t CellOffset(int screenColumn, int screenRow) {
    return static_cast<uint16_t>(shown.start +
                                 ((screenRow - 1) * shown.columns + (screenColumn - 1)) * CellBytes);
}

// The hardware cursor of the active page follows the console's.
void PlaceBiosCursor() {
    int column, row;
    ConsoleCursorPosition(&column, &row);
    uint16_t ax = 0x0200;
    uint16_t bx = static_cast<uint16_t>(shown.page << 8);
    uint16_t dx = static_cast<uint16_t>(((row - 1) << 8) | (column - 1));
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "ecx", "memory");
}

// INT 10h with AX and BX; AX as the BIOS leaves it.
uint16_t VideoBios(uint16_t ax, uint16_t bx) {
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "ecx", "edx", "memory");
    return ax;
}

// After a text mode was set again: the user's rows, where the mode alone
// gives fewer (40 columns of 43 or 50 lines are mode 1 with the 8x8
// font), or another character height.  On a VGA the scan lines that hold
// those rows are chosen (350 for 43 rows of 8, 400 for 50) and the mode is
// set once more, as that choice takes effect at a mode set; then the
// BIOS's own font of the user's height is loaded, which sets the rows.  A
// font the user loaded is not saved, and an adapter without such fonts
// (CGA, MDA) keeps the mode's own rows.
void UserRowsBack(uint8_t mode) {
    uint8_t rows = FarPeekByte(BiosDataSegment, BiosScreenRowsLessOne);
    rows = static_cast<uint8_t>(rows == 0 ? ScreenRows : rows + 1);
    if (rows == userRows && FarPeekByte(BiosDataSegment, BiosCharacterHeight) == userHeight) return;
    uint16_t font = userHeight == 8 ? 0x1112 : userHeight == 14 ? 0x1111 : userHeight == 16 ? 0x1114 : 0;
    if (font == 0) return;
    uint16_t lines = static_cast<uint16_t>(userRows * userHeight);
    uint16_t select = lines <= 200 ? 0x1200 : lines <= 350 ? 0x1201 : 0x1202;
    if ((VideoBios(select, 0x0030) & 0xFF) == 0x12) VideoBios(mode, 0);
    VideoBios(font, 0);
}

// A new mode clears the screen and resets the cursor shape: the console
// takes the new size, the program's shape goes back on.  The user's mode
// comes back with the user's rows.
void SetVideoMode(uint8_t mode, uint8_t page, bool user) {
    VideoBios(mode, 0);
    if (user && mode <= ColourTextMode) UserRowsBack(mode);
    if (page != 0) VideoBios(static_cast<uint16_t>(0x0500 | page), 0);
    ReadVideo();
    ConsoleResize(shown.columns, shown.rows);
    SetCursorShape(cursorShape);
}

}  // namespace

void CellPut(int column, int row, uint8_t character, uint8_t attribute) {
    FarPokeWord(shown.segment, CellOffset(column, row),
                static_cast<uint16_t>((attribute << 8) | character));
}

void CellRowCopy(int left, int right, int toRow, int fromRow) {
    MoveWithinFar(shown.segment, CellOffset(left, toRow), CellOffset(left, fromRow),
                  static_cast<uint16_t>((right - left + 1) * CellBytes));
}

void CellRowRead(int left, int row, int count, uint8_t* cells) {
    CopyFromFar(cells, shown.segment, CellOffset(left, row), static_cast<uint16_t>(count * CellBytes));
}

void CellRowWrite(int left, int row, int count, const uint8_t* cells) {
    CopyToFar(shown.segment, CellOffset(left, row), cells, static_cast<uint16_t>(count * CellBytes));
}

void ConsoleRingBell() {
    uint16_t ax = 0x0E07;
    uint16_t bx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "ecx", "edx", "memory");
}

void ConsoleCursorMoved() { PlaceBiosCursor(); }

// The console as the program finds it: the whole screen of the active page
// as the window, the BIOS's cursor there, and the attribute under it
// without the blink bit.
void ConsoleStart() {
    ReadVideo();
    userMode = shown.mode;
    userPage = shown.page;
    userRows = shown.rows;
    userHeight = FarPeekByte(BiosDataSegment, BiosCharacterHeight);
    TextState start = {};
    start.videoMode = shown.mode;
    start.screenColumns = shown.columns;
    start.screenRows = shown.rows;
    uint16_t ax = 0x0300;
    uint16_t bx = static_cast<uint16_t>(shown.page << 8);
    uint16_t cx = 0;
    uint16_t dx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
    int row = (dx >> 8) + 1;
    int column = (dx & 0xFF) + 1;
    if (row > shown.rows) row = shown.rows;
    if (column > shown.columns) column = shown.columns;
    start.cursorRow = static_cast<uint8_t>(row);
    start.cursorColumn = static_cast<uint8_t>(column);
    uint16_t cell = FarPeekWord(shown.segment, CellOffset(column, row));
    start.attribute = static_cast<uint8_t>((cell >> 8) & 0x7F);
    ConsoleBegin(start);
}

bool EnterProgramMode() {
    bool fits = (shown.mode == 2 || shown.mode == ColourTextMode || shown.mode == MonochromeMode) &&
                shown.columns == ScreenColumns && shown.rows >= ScreenRows;
    if (fits) return false;
    SetVideoMode(ColourTextMode, 0, false);
    switched = true;
    return true;
}

void LeaveProgramMode() {
    if (!switched) return;
    switched = false;
    SetVideoMode(userMode, userPage, true);
}

void WriteChar(uint8_t character) {
    ConsolePut(character);
    PlaceBiosCursor();
}

// The hardware cursor is placed once, after the whole text.  On the
// user's graphics screen the BIOS writes the text.
void WriteText(const char* text) {
    if (!TextMode()) {
        for (; *text != 0; ++text) {
            uint16_t ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(*text));
            uint16_t bx = static_cast<uint16_t>(shown.page << 8 | 0x07);
            asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "ecx", "edx", "memory");
        }
        return;
    }
    while (*text != 0) ConsolePut(static_cast<uint8_t>(*text++));
    PlaceBiosCursor();
}

// Start and end scan lines through the BIOS: 20h in the start line switches
// the cursor off; the underline is the bottom two lines of the cell.
void SetCursorShape(int shape) {
    cursorShape = shape;
    uint16_t cx;
    if (shape == CursorHidden) {
        cx = 0x2000;
    } else {
        cx = shown.mode == MonochromeMode ? 0x0B0C : 0x0607;
    }
    uint16_t ax = static_cast<uint16_t>(0x0100 | shown.mode);  // AL: the mode, for old BIOSes
    asm volatile("int $0x10" : "+a"(ax), "+c"(cx) : : "ebx", "edx", "memory");
}
