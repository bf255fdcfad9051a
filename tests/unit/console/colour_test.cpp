// Attributes on terminals of fixed capabilities.
#include <curses.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/host/colour.h"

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
        {{256, 65536}, ColourSixteen},  // xterm-256color
        {{16, 256}, ColourSixteen},
        {{16, 128}, ColourSixteen},
        {{8, 64}, ColourEight},         // xterm, screen
        {{256, 64}, ColourEight},       // many colours, few pairs
        {{16, 127}, ColourEight},
        {{8, 63}, ColourNone},
        {{2, 2}, ColourNone},
        {{0, 0}, ColourNone},           // vt100
    };
    for (const Case& c : cases)
        EXPECT_EQ(SchemeFor(c.capabilities), c.scheme) << c.capabilities.colours << "/" << c.capabilities.pairs;
}

// Every attribute's pair carries its colours, within the pairs the scheme
// uses; distinct colour combinations get distinct pairs; blink is ignored.
TEST(Colour, PairsCarryTheAttributesColours) {
    const ColourScheme schemes[] = {ColourSixteen, ColourEight};
    for (ColourScheme scheme : schemes) {
        std::set<int> pairs;
        for (int attribute = 0; attribute < 256; ++attribute) {
            CellLook look = LookOf(static_cast<uint8_t>(attribute), scheme);
            ASSERT_GE(look.pair, 0);
            ASSERT_LT(look.pair, PairsUsed(scheme));
            short foreground, background;
            PairColours(scheme, look.pair, &foreground, &background);
            int fg = attribute & 15;
            int bg = (attribute >> 4) & 7;
            bool sixteen = scheme == ColourSixteen;
            EXPECT_EQ(foreground, CursesColour(sixteen ? fg : fg & 7)) << scheme << " " << attribute;
            EXPECT_EQ(background, CursesColour(bg)) << scheme << " " << attribute;
            EXPECT_EQ(look.bold, !sixteen && fg >= 8) << scheme << " " << attribute;
            EXPECT_FALSE(look.reverse);
            CellLook blinking = LookOf(static_cast<uint8_t>(attribute | 0x80), scheme);
            EXPECT_EQ(blinking.pair, look.pair);
            if (attribute < 128) pairs.insert(look.pair);
        }
        EXPECT_EQ(static_cast<int>(pairs.size()), PairsUsed(scheme));
    }
    EXPECT_EQ(PairsUsed(ColourSixteen), 128);
    EXPECT_EQ(PairsUsed(ColourEight), 64);  // fits a terminal with exactly 64 pairs
}

TEST(Colour, LightGreyOnBlackIsPairZero) {
    EXPECT_EQ(LookOf(0x07, ColourSixteen).pair, 0);
    EXPECT_EQ(LookOf(0x07, ColourEight).pair, 0);
    EXPECT_NE(LookOf(0x00, ColourEight).pair, 0);
    short foreground, background;
    PairColours(ColourEight, 0, &foreground, &background);
    EXPECT_EQ(foreground, COLOR_WHITE);
    EXPECT_EQ(background, COLOR_BLACK);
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
