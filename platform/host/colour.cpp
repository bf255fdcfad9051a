// PC attributes on curses colour pairs.  Pairs are numbered from the
// background and foreground, except that the combination light grey on
// black, the most common one, trades places with pair 0 (which curses
// reserves for its default colours).  So a terminal with exactly 64 pairs
// still holds all 8 x 8 combinations.
#include "platform/host/colour.h"

namespace {

const int LightGreyOnBlack = 7;  // background 0, foreground 7

// The index of a combination and the pair that carries it are the same
// apart from the exchange of 0 and light grey on black.
int SwapWithZero(int index) {
    if (index == 0) return LightGreyOnBlack;
    if (index == LightGreyOnBlack) return 0;
    return index;
}

int ForegroundsOf(ColourScheme scheme) { return scheme == ColourSixteen ? 16 : 8; }

}  // namespace

short CursesColour(int pcColour) {
    int low = pcColour & 7;
    int swapped = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
    return static_cast<short>((pcColour & 8) | swapped);
}

ColourScheme SchemeFor(const ColourCapabilities& capabilities) {
    if (capabilities.colours >= 16 && capabilities.pairs >= 128) return ColourSixteen;
    if (capabilities.colours >= 8 && capabilities.pairs >= 64) return ColourEight;
    return ColourNone;
}

int PairsUsed(ColourScheme scheme) {
    if (scheme == ColourNone) return 1;
    return 8 * ForegroundsOf(scheme);
}

void PairColours(ColourScheme scheme, int pair, short* foreground, short* background) {
    if (scheme == ColourNone) {
        *foreground = CursesColour(7);
        *background = CursesColour(0);
        return;
    }
    int index = SwapWithZero(pair);
    int foregrounds = ForegroundsOf(scheme);
    *foreground = CursesColour(index % foregrounds);
    *background = CursesColour(index / foregrounds);
}

CellLook LookOf(uint8_t attribute, ColourScheme scheme) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    bool bright = (foreground & 8) != 0;
    CellLook look = {0, false, false};
    switch (scheme) {
    case ColourSixteen:
        look.pair = SwapWithZero(background * 16 + foreground);
        break;
    case ColourEight:
        look.pair = SwapWithZero(background * 8 + (foreground & 7));
        look.bold = bright;
        break;
    case ColourNone:
        look.reverse = background != 0;
        look.bold = bright;
        break;
    }
    return look;
}
