// The console's rules (window, cursor, attribute, AutoScroll, characters 7,
// 8, 10 and 13, scrolling) are the same on every platform and live in
// platform/common/console.cpp.  Underneath, each platform keeps the cells
// and the hardware around them; this is that seam.  Coordinates here are
// screen columns and rows.
#ifndef TOVREN_PLATFORM_COMMON_CELLS_H
#define TOVREN_PLATFORM_COMMON_CELLS_H

#include <stdint.h>

#include "platform/console.h"

// --- Provided by the platform.
void CellPut(int column, int row, uint8_t character, uint8_t attribute);
// Cells left..right of `fromRow` onto the same columns of `toRow`.
void CellRowCopy(int left, int right, int toRow, int fromRow);
// `count` cells from (left, row) on, character then attribute.
void CellRowRead(int left, int row, int count, uint8_t* cells);
void CellRowWrite(int left, int row, int count, const uint8_t* cells);
void ConsoleRingBell();
// The console's cursor has moved (SetTextWindow, ClearTextWindow,
// MoveCursor); a platform with a hardware cursor places it.
void ConsoleCursorMoved();

// --- Provided by the shared console.
// Takes the console over: `start` gives the cursor (screen position), the
// attribute found there and the video fields, its columns and rows the
// size of the screen; the window is the whole screen and AutoScroll is on.
void ConsoleBegin(const TextState& start);
// The screen now has `columns` by `rows` cells (a new video mode): the
// window is the whole of it, the cursor at its top-left.
void ConsoleResize(int columns, int rows);
// The buffer's side of WriteChar: the character at the cursor, or the
// effect of 7, 8, 10 and 13; the cursor moves on.
void ConsolePut(uint8_t character);
// The cursor in screen coordinates.
void ConsoleCursorPosition(int* column, int* row);

#endif
