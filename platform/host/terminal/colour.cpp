// PC attributes on curses colour pairs.  A combination of foreground and
// background has an index (background * foregrounds + foreground) and the
// pair after it, as pair 0 is the terminal's default colours and never
// used.  A terminal with exactly 64 pairs (128 with 16 colours) has one
// pair too few for every combination, so one combination the program
// never shows, brown on cyan, borrows the pair of cyan on brown in reverse
// video, which looks the same.
#include "platform/host/terminal/colour.h"

namespace {

const int Cyan = 3;
const int Brown = 6;

int ForegroundsOf(ColourScheme scheme) { return scheme == ColourSixteen ? 16 : 8; }

// The index of brown on cyan, which has no pair of its own.
int BorrowingIndex(int foregrounds) { return Cyan * foregrounds + Brown; }

int PairOfIndex(int index, int foregrounds) {
    return index < BorrowingIndex(foregrounds) ? index + 1 : index;
}

int IndexOfPair(int pair, int foregrounds) {
    return pair - 1 < BorrowingIndex(foregrounds) ? pair - 1 : pair;
}

}  // namespace

short CursesColour(int pcColour) {
    int low = pcColour & 7;
    int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
    return static_cast<short>((pcColour & 8) | swapped);
}

bool ColoursAreRgb(const ColourCapabilities& capabilities) {
    return capabilities.rgb || capabilities.colours > 256;
}

int ColourValue(short colour, bool rgb) {
    // The PC's palette, by curses colour number: the dark colours at two
    // thirds, brown with half its green, the bright ones a third higher.
    static const int32_t pcRgb[16] = {
        0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
        0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
    };
    if (!rgb || colour < 0 || colour > 15) return colour;
    int32_t value = pcRgb[colour];
    return value < 256 ? value | 0x000100 : value;
}

ColourScheme SchemeFor(const ColourCapabilities& capabilities) {
    if (capabilities.colours >= 16 && capabilities.pairs >= 128) return ColourSixteen;
    if (capabilities.colours >= 8 && capabilities.pairs >= 64) return ColourEight;
    return ColourNone;
}

int PairCount(ColourScheme scheme) {
    if (scheme == ColourNone) return 0;
    return 8 * ForegroundsOf(scheme) - 1;
}

void PairColours(ColourScheme scheme, int pair, short* foreground, short* background) {
    if (scheme == ColourNone) {
        *foreground = CursesColour(7);
        *background = CursesColour(0);
        return;
    }
    int foregrounds = ForegroundsOf(scheme);
    int index = IndexOfPair(pair, foregrounds);
    *foreground = CursesColour(index % foregrounds);
    *background = CursesColour(index / foregrounds);
}

CellLook LookOf(uint8_t attribute, ColourScheme scheme) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    bool bright = (foreground & 8) != 0;
    CellLook look = {0, false, false};
    if (scheme == ColourNone) {
        look.reverse = background != 0;
        look.bold = bright;
        return look;
    }
    int foregrounds = ForegroundsOf(scheme);
    if (scheme == ColourEight) {
        foreground &= 7;
        look.bold = bright;
    }
    int index = background * foregrounds + foreground;
    if (index == BorrowingIndex(foregrounds)) {
        index = Brown * foregrounds + Cyan;
        look.reverse = true;
    }
    look.pair = PairOfIndex(index, foregrounds);
    return look;
}
