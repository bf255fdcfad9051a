// The scrolling driver list.  Near the ends of the list the bar moves; in
// between it stays on the middle row and the list scrolls beneath it.
// Hidden entries are flagged by " MORE " on the frame above or below.
//
// A list shorter than the box (fewer entries than rows) never scrolls: its
// entries fill the top rows, the rows below stay blank in the box's colours,
// no marker is shown, and the bar moves from entry to entry.
#include "ui/picker.h"

#include "base/drivers.h"
#include "platform/console.h"
#include "setup/routines.h"
#include "ui/window.h"

namespace {

const uint8_t BarAttribute = 15;      // white on black
const uint8_t NormalAttribute = 112;  // black on light grey, the box's own
const uint8_t FrameLine = 205;        // the double frame's horizontal line
const char MoreMarker[] = " MORE ";
const int MarkerLength = 6;

// One row for re-colouring, and the visible rows for a scroll.
uint8_t rowCells[ScreenColumns * CellBytes];
uint8_t blockCells[4096];

struct Picker {
    int left, top, right, bottom;
    const char* list;
    int count;
    int rows;    // R, the visible rows
    int middle;  // M, the bar's row while the list scrolls
    int endZone; // E, the first index at which the bar leaves the middle
    uint8_t frameAttribute;
    int k, f, h;
};

const char* Description(const Picker& p, int index) { return p.list + SoundRecordSize * index; }

// f and h follow from k by three zones: top, middle, end.
void Place(Picker& p) {
    if (p.count <= p.rows || p.k < p.middle) {
        p.f = 0;
    } else if (p.k < p.endZone) {
        p.f = p.k - p.middle;
    } else {
        p.f = p.count - p.rows;
    }
    p.h = p.k - p.f;
}

// The bar is moved by re-colouring the cells of a row, never by redrawing
// its text.
void ColourRow(const Picker& p, int row, uint8_t attribute) {
    int screenRow = p.top + row;
    ReadRect(p.left, screenRow, p.right, screenRow, rowCells);
    int cells = p.right - p.left + 1;
    for (int i = 0; i < cells; ++i) rowCells[i * CellBytes + 1] = attribute;
    WriteRect(p.left, screenRow, p.right, screenRow, rowCells);
}

void ShowEntry(const Picker& p, int screenRow, int index) {
    MoveCursor(40, screenRow);
    CenterText(Description(p, index));
}

void BlankRow(const Picker& p, int screenRow) {
    MoveCursor(p.left, screenRow);
    for (int column = p.left; column <= p.right; ++column) WriteChar(' ');
}

void DrawMarker(const Picker& p, int frameRow, bool shown) {
    MoveCursor(p.left + 2, frameRow);
    if (shown) {
        SetForeground(15);
        SetBackground(4);
        WriteText(MoreMarker);
        SetAttribute(p.frameAttribute);
    } else {
        for (int i = 0; i < MarkerLength; ++i) WriteChar(FrameLine);
    }
}

// The rows move as one block, carrying characters and attributes; only the
// row that comes into view is drawn.
void ScrollUp(const Picker& p) {
    ReadRect(p.left, p.top + 1, p.right, p.bottom, blockCells);
    WriteRect(p.left, p.top, p.right, p.bottom - 1, blockCells);
    BlankRow(p, p.bottom);
    ShowEntry(p, p.bottom, p.f + p.rows - 1);
}

void ScrollDown(const Picker& p) {
    ReadRect(p.left, p.top, p.right, p.bottom - 1, blockCells);
    WriteRect(p.left, p.top + 1, p.right, p.bottom, blockCells);
    BlankRow(p, p.top);
    ShowEntry(p, p.top, p.f);
}

}  // namespace

int16_t PickFromList(int16_t left, int16_t top, int16_t right, int16_t bottom, const char* list,
                     int16_t count, int16_t initialIndex) {
    Picker p;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    p.list = list;
    p.count = count;
    p.rows = bottom - top + 1;
    p.middle = (p.rows - 1) / 2;
    p.endZone = count - (p.rows - 1 - p.middle);

    uint8_t frameCell[CellBytes];
    ReadRect(left, top - 1, left, top - 1, frameCell);
    p.frameAttribute = frameCell[1];

    p.k = initialIndex;
    Place(p);
    for (int r = 0; r < p.rows && p.f + r < p.count; ++r) ShowEntry(p, top + r, p.f + r);
    ColourRow(p, p.h, BarAttribute);

    for (;;) {
        DrawMarker(p, top - 1, p.f != 0);
        DrawMarker(p, bottom + 1, p.f + p.rows < p.count);

        KeyCode key = WaitKey();
        int oldRow = p.h;
        int oldFirst = p.f;
        switch (key) {
            case KeyUp:
            case KeyLeft:
                if (p.k > 0) --p.k;
                break;
            case KeyDown:
            case KeyRight:
                if (p.k < p.count - 1) ++p.k;
                break;
            default:
                break;
        }
        ColourRow(p, oldRow, NormalAttribute);
        if (key == KeyEnter) return static_cast<int16_t>(p.k);
        if (key == KeyEscape) return -1;

        Place(p);
        if (p.f > oldFirst) ScrollUp(p);
        if (p.f < oldFirst) ScrollDown(p);
        ColourRow(p, p.h, BarAttribute);
    }
}
