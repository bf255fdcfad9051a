// Framed and titled windows, centred text and region clearing on the text
// console.  Coordinates are screen columns 1-80 and rows 1-25.
#ifndef TOVREN_UI_WINDOW_H
#define TOVREN_UI_WINDOW_H

#include "platform/console.h"

// Fills the rectangle in background * 16 + foreground, frames it (single
// line for flag 0, double for 1) and centres `title` in the top line.
// Leaves the whole screen as the window and that attribute current.
void DrawWindow(int left, int top, int right, int bottom, int background, int foreground,
                const char* title, int doubleLine);
// The outline alone, in the current attribute, positions relative to the
// window.  Returns with AutoScroll on.
void DrawFrame(int left, int top, int right, int bottom, int doubleLine);
// Writes `text` on the cursor's row, centred on the cursor's column.
void CenterText(const char* text);
// Blanks the rectangle in background * 16 + foreground; the caller's window,
// attribute and cursor stay as they were.
void ClearRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t background,
                 uint8_t foreground);
// Puts back the window, attribute and cursor recorded in `state`.
void RestoreTextState(const TextState* state);

#endif
