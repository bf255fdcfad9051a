// Attributes on terminals of fixed capabilities.
#include <curses.h>
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "platform/host/terminal/colour.h"

namespace {

TEST(Colour, PcPaletteNumbersBecomeCursesColours) {
    const short expected[16] = {
        COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
        8 + COLOR_BLACK, 8 + COLOR_BLUE, 8 + COLOR_GREEN, 8 + COLOR_CYAN,
        8 + COLOR_RED, 8 + COLOR_MAGENTA, 8 + COLOR_YELLOW, 8 + COLOR_WHITE,
    };
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(CursesColour(pc), expected[pc]) << pc;
}

TEST(Colour, SchemeByCapabilities) {
    struct Case {
        ColourCapabilities capabilities;
        ColourScheme scheme;
    };
    const Case cases[] = {
        {{256, 65536, false}, ColourSixteen},  // xterm-256color
        {{0x1000000, 65536, true}, ColourSixteen},  // xterm-direct
        {{16, 256, false}, ColourSixteen},
        {{16, 128, false}, ColourSixteen},
        {{8, 64, false}, ColourEight},         // xterm, screen
        {{256, 64, false}, ColourEight},       // many colours, few pairs
        {{16, 127, false}, ColourEight},
        {{8, 63, false}, ColourNone},
        {{2, 2, false}, ColourNone},
        {{0, 0, false}, ColourNone},           // vt100
    };
    for (const Case& c : cases)
        EXPECT_EQ(SchemeFor(c.capabilities), c.scheme) << c.capabilities.colours << "/" << c.capabilities.pairs;
}

// Where the terminal's colours are red, green and blue values, a colour is
// the PC's own, never its palette number read as a value (bright white as
// 0,0,15: near black); black and blue get a green of 1, as descriptions
// read values below 256 as palette numbers.
TEST(Colour, RgbTerminalsGetThePcsColours) {
    struct Case {
        ColourCapabilities capabilities;
        int pcColour;
        int value;
    };
    const Case cases[] = {
        {{0x1000000, 65536, true}, 15, 0xFFFFFF},   // bright white
        {{0x1000000, 65536, true}, 7, 0xAAAAAA},    // grey
        {{0x1000000, 65536, true}, 1, 0x0001AA},    // blue
        {{0x1000000, 65536, true}, 4, 0xAA0000},    // red
        {{0x1000000, 65536, true}, 6, 0xAA5500},    // brown
        {{0x1000000, 65536, true}, 9, 0x5555FF},    // bright blue
        {{0x1000000, 65536, true}, 0, 0x000100},    // black
        {{0x1000000, 65536, false}, 14, 0xFFFF55},  // more than 256 colours, no RGB flag
        {{256, 65536, true}, 12, 0xFF5555},         // the flag alone
        {{256, 65536, false}, 15, CursesColour(15)},
        {{16, 256, false}, 1, CursesColour(1)},
        {{8, 64, false}, 4, CursesColour(4)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourValue(CursesColour(c.pcColour), ColoursAreRgb(c.capabilities)), c.value)
            << c.capabilities.colours << (c.capabilities.rgb ? " RGB" : "") << " PC colour " << c.pcColour;
}

// Every attribute's pair carries its colours (brown on cyan as cyan on
// brown in reverse video), within the pairs the scheme uses and never in
// pair 0, the terminal's default colours; distinct colour combinations get
// distinct pairs; blink is ignored.
TEST(Colour, PairsCarryTheAttributesColours) {
    const ColourScheme schemes[] = {ColourSixteen, ColourEight};
    for (ColourScheme scheme : schemes) {
        std::set<std::pair<int, bool>> looks;
        for (int attribute = 0; attribute < 256; ++attribute) {
            CellLook look = LookOf(static_cast<uint8_t>(attribute), scheme);
            ASSERT_GE(look.pair, 1);
            ASSERT_LE(look.pair, PairCount(scheme));
            short foreground, background;
            PairColours(scheme, look.pair, &foreground, &background);
            int fg = attribute & 15;
            int bg = (attribute >> 4) & 7;
            bool sixteen = scheme == ColourSixteen;
            short wantFg = CursesColour(sixteen ? fg : fg & 7), wantBg = CursesColour(bg);
            bool borrowed = (fg & (sixteen ? 15 : 7)) == 6 && bg == 3;
            EXPECT_EQ(look.reverse, borrowed) << scheme << " " << attribute;
            if (borrowed) std::swap(wantFg, wantBg);
            EXPECT_EQ(foreground, wantFg) << scheme << " " << attribute;
            EXPECT_EQ(background, wantBg) << scheme << " " << attribute;
            EXPECT_EQ(look.bold, !sixteen && fg >= 8) << scheme << " " << attribute;
            CellLook blinking = LookOf(static_cast<uint8_t>(attribute | 0x80), scheme);
            EXPECT_EQ(blinking.pair, look.pair);
            if (attribute < 128) looks.insert({look.pair, look.reverse});
        }
        EXPECT_EQ(static_cast<int>(looks.size()), PairCount(scheme) + 1);
    }
    // So every combination fits a terminal with exactly 128 or 64 pairs,
    // pair 0 left alone.
    EXPECT_EQ(PairCount(ColourSixteen), 127);
    EXPECT_EQ(PairCount(ColourEight), 63);
    EXPECT_EQ(PairCount(ColourNone), 0);
}

// The picker's bar, white on black, and the list's black on grey in the
// colours of the PC on an 8-colour terminal (xterm's own TERM): bold white
// on black, not bold in whatever the terminal's defaults are.
TEST(Colour, TheBarIsWhiteOnBlackOnEightColours) {
    CellLook bar = LookOf(0x0F, ColourEight);
    short foreground, background;
    PairColours(ColourEight, bar.pair, &foreground, &background);
    EXPECT_EQ(foreground, COLOR_WHITE);
    EXPECT_EQ(background, COLOR_BLACK);
    EXPECT_TRUE(bar.bold);
    EXPECT_FALSE(bar.reverse);
    CellLook row = LookOf(0x70, ColourEight);
    PairColours(ColourEight, row.pair, &foreground, &background);
    EXPECT_EQ(foreground, COLOR_BLACK);
    EXPECT_EQ(background, COLOR_WHITE);
    // With 16 colours the bright white is colour 15, never bold.
    CellLook bright = LookOf(0x0F, ColourSixteen);
    PairColours(ColourSixteen, bright.pair, &foreground, &background);
    EXPECT_EQ(foreground, 8 + COLOR_WHITE);
    EXPECT_FALSE(bright.bold);
}

TEST(Colour, WithoutColoursHighlightsStillStandOut) {
    struct Case {
        uint8_t attribute;
        bool bold;
        bool reverse;
    };
    const Case cases[] = {
        {0x07, false, false},  // the shell's grey on black
        {0x0F, true, false},   // the picker's bar: white on black
        {0x70, false, true},   // the list box: black on grey
        {0x1F, true, true},    // the title window: white on blue
        {0x4F, true, true},    // the MORE marker: white on red
        {0x87, false, false},  // blink is ignored
    };
    for (const Case& c : cases) {
        CellLook look = LookOf(c.attribute, ColourNone);
        EXPECT_EQ(look.pair, 0) << int(c.attribute);
        EXPECT_EQ(look.bold, c.bold) << int(c.attribute);
        EXPECT_EQ(look.reverse, c.reverse) << int(c.attribute);
    }
    // The bar and the rows around it never look the same.
    CellLook bar = LookOf(0x0F, ColourNone), row = LookOf(0x70, ColourNone);
    EXPECT_TRUE(bar.bold != row.bold || bar.reverse != row.reverse);
}

}  // namespace
