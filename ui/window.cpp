// Framed windows, centred text and cleared regions on the text console.
#include "ui/window.h"

#include "base/text.h"

namespace {

struct FrameSet {
    uint8_t topLeft;
    uint8_t topRight;
    uint8_t bottomLeft;
    uint8_t bottomRight;
    uint8_t horizontal;
    uint8_t vertical;
};

// Code page 437 line-drawing characters.
const FrameSet SingleFrame = {218, 191, 192, 217, 196, 179};
const FrameSet DoubleFrame = {201, 187, 200, 188, 205, 186};

const int TitleBufferSize = 80;

void Order(int* low, int* high) {
    if (*low > *high) {
        int kept = *low;
        *low = *high;
        *high = kept;
    }
}

void WriteLine(uint8_t first, uint8_t middle, int middleCount, uint8_t last) {
    WriteChar(first);
    for (int i = 0; i < middleCount; ++i) WriteChar(middle);
    WriteChar(last);
}

}  // namespace

// The rectangle is cleared frame cells included, then framed; the title,
// cut to width - 6 so a corner and a line stay visible at each end, replaces
// part of the top line with a blank on each side.
void DrawWindow(int left, int top, int right, int bottom, int background, int foreground,
                const char* title, int doubleLine) {
    if (left == right || top == bottom) return;
    Order(&left, &right);
    Order(&top, &bottom);
    int width = right - left + 1;

    SetBackground(background);
    SetForeground(foreground);
    SetTextWindow(left, top, right, bottom);
    ClearTextWindow();
    SetTextWindow(1, 1, ScreenColumns, ScreenRows);
    DrawFrame(left, top, right, bottom, doubleLine);

    if (title[0] == 0 || width <= 6) return;
    char shown[TitleBufferSize + 1];
    int length = CopyText(shown, title, width - 6 < TitleBufferSize ? width - 6 : TitleBufferSize);
    MoveCursor(left + width / 2 - length / 2 - 1, top);
    WriteChar(' ');
    WriteText(shown);
    WriteChar(' ');
}

// AutoScroll is off while the frame is drawn, so a corner in the window's
// last cell does not scroll the screen.
void DrawFrame(int left, int top, int right, int bottom, int doubleLine) {
    SetAutoScroll(false);
    if (left != right && top != bottom) {
        Order(&left, &right);
        Order(&top, &bottom);
        const FrameSet& set = doubleLine ? DoubleFrame : SingleFrame;
        MoveCursor(left, top);
        WriteLine(set.topLeft, set.horizontal, right - left - 1, set.topRight);
        for (int row = top + 1; row < bottom; ++row) {
            MoveCursor(left, row);
            WriteChar(set.vertical);
            MoveCursor(right, row);
            WriteChar(set.vertical);
        }
        MoveCursor(left, bottom);
        WriteLine(set.bottomLeft, set.horizontal, right - left - 1, set.bottomRight);
    }
    SetAutoScroll(true);
}

// A move that would fall left of the window is ignored by the console, so
// an over-long text starts at the cursor's own column.
void CenterText(const char* text) {
    int column = CursorColumn();
    int row = CursorRow();
    MoveCursor(column + 1 - TextLength(text) / 2, row);
    WriteText(text);
}

void ClearRegion(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t background,
                 uint8_t foreground) {
    TextState callers;
    ReadTextState(&callers);
    SetTextWindow(left, top, right, bottom);
    SetForeground(foreground);
    SetBackground(background);
    ClearTextWindow();
    RestoreTextState(&callers);
}

void RestoreTextState(const TextState* state) {
    SetTextWindow(state->left, state->top, state->right, state->bottom);
    SetAttribute(state->attribute);
    MoveCursor(state->cursorColumn, state->cursorRow);
}
