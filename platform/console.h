// The text console: a screen of cells (a code page 437 character byte, then
// an attribute byte = background * 16 + foreground), an active window, a
// current attribute and a cursor.  Columns and rows count from 1.  The
// program draws in 80x25 cells; the screen is the user's, which may have
// more rows (TextState's screenColumns by screenRows).
//
// Each platform implements this header: platform/host/ on a Linux terminal,
// platform/dos/ in PC video memory.  The core never sees past it.
#ifndef TOVREN_PLATFORM_CONSOLE_H
#define TOVREN_PLATFORM_CONSOLE_H

#include <stdint.h>

// Eleven bytes in this order; the window is in screen coordinates, the
// cursor relative to the window (1-based).  Only the window, `attribute` and
// the cursor are ever put back; the rest is carried.
struct TextState {
    uint8_t left;
    uint8_t top;
    uint8_t right;
    uint8_t bottom;
    uint8_t attribute;
    uint8_t normalAttribute;
    uint8_t videoMode;
    uint8_t screenRows;
    uint8_t screenColumns;
    uint8_t cursorColumn;
    uint8_t cursorRow;
};

const int ScreenColumns = 80;
const int ScreenRows = 25;
const int ScreenCells = ScreenColumns * ScreenRows;
const int CellBytes = 2;

const int CursorHidden = 0;
const int CursorNormal = 2;

void ReadTextState(TextState* state);

// The new window, cursor at its top-left.  Off-screen or reversed: ignored.
void SetTextWindow(int left, int top, int right, int bottom);
// The window becomes blanks in the current attribute, cursor at its top-left.
void ClearTextWindow();

void SetForeground(int colour);  // low four bits; clears bit 7
void SetBackground(int colour);  // bits 4-6
void SetAttribute(uint8_t attribute);

// Window-relative; a position outside the window is ignored.
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();

// The cell at the cursor in the current attribute, cursor one right.  7 rings
// the bell, 8 steps left (not past the window's left edge), 10 moves down a
// row keeping the column, 13 goes to the left edge.  Past the right edge the
// cursor goes on at the left edge of the next row with AutoScroll on, of the
// same row with it off.  A move below the bottom row scrolls the window up.
void WriteChar(uint8_t character);
void WriteText(const char* text);
void SetAutoScroll(bool on);

// Rectangles in screen coordinates, ignoring the window; the buffer holds
// the cells left to right, rows top to bottom.  ReadRect answers false and
// copies nothing when the rectangle is reversed or not on the screen;
// WriteRect ignores such a rectangle.
bool ReadRect(int left, int top, int right, int bottom, void* buffer);
void WriteRect(int left, int top, int right, int bottom, const void* buffer);

// CursorHidden or CursorNormal.
void SetCursorShape(int shape);

// Makes 80x25 cells of the screen visible for the program's own screen: a
// text mode of 80 columns and 25 rows or more stays as it is; any other
// (40 columns, graphics) becomes 80x25 colour text, which is then the
// console's screen, blank, the cursor shape kept.  True when it switched.
bool EnterProgramMode();
// After EnterProgramMode switched: the user's video mode and display page
// back, and the console's screen the user's size again (its cells are the
// caller's to put back).  Otherwise nothing.
void LeaveProgramMode();

#endif
