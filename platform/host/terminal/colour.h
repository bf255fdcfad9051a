// PC text attributes as terminal colours.  One pure function of the
// attribute and what the terminal can do, so the fallbacks are testable
// without a terminal.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_COLOUR_H
#define TOVREN_PLATFORM_HOST_TERMINAL_COLOUR_H

#include <stdint.h>

// What the terminal offers: curses' COLORS and COLOR_PAIRS (0 and 0 when it
// has no colours at all), and whether its description has the RGB
// capability (its colour numbers are red, green and blue values).
struct ColourCapabilities {
    int colours;
    int pairs;
    bool rgb;
};

// How a cell is shown: a colour pair and the video attributes to add.
struct CellLook {
    int pair;
    bool bold;
    bool reverse;
};

// How the attributes are mapped onto a terminal, best first.
enum ColourScheme {
    ColourSixteen,  // 16 foregrounds x 8 backgrounds; bright ones are colours 8-15
    ColourEight,    // 8 x 8, bright foregrounds in bold
    ColourNone,     // reverse video for a coloured background, bold if bright
};

ColourScheme SchemeFor(const ColourCapabilities& capabilities);

// With colours, every cell is shown in pairs 1 to PairCount(), each set
// with init_pair from PairColours: never in pair 0, the terminal's own
// default colours, which are the user's (dark on light, say) and not the
// PC's.  Without colours every cell is in pair 0 and PairCount() is 0.
int PairCount(ColourScheme scheme);
void PairColours(ColourScheme scheme, int pair, short* foreground, short* background);

// The look of one attribute byte (background * 16 + foreground; the blink
// bit 7 is ignored).
CellLook LookOf(uint8_t attribute, ColourScheme scheme);

// A PC palette number 0-15 as a curses colour number: the PC's blue and red
// bits are the other way round.
short CursesColour(int pcColour);

// Whether the terminal takes colours as RGB values (0xRRGGBB) rather than
// palette numbers: its description says so, or it has more colours than a
// palette of 256.
bool ColoursAreRgb(const ColourCapabilities& capabilities);

// The colour number curses is given for the curses colour `colour` (one of
// CursesColour's): the same number, or where the colours are RGB values the
// PC's own red, green and blue of that colour.  Descriptions read a value
// below 256 as a palette number (below 8 all of them, some below 16 or
// 256), so black and blue, whose red and green are 0, are sent with a
// green of 1 (of 255).
int ColourValue(short colour, bool rgb);

#endif
