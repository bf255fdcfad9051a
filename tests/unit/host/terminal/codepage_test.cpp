// The code page 437 glyph table and its ASCII fallback.
#include <gtest/gtest.h>

#include <set>

#include "platform/host/terminal/codepage.h"

namespace {

// Checks the byte to code point table, its UTF-8 form, the way back to a byte and the ASCII
// fallback. Hand-picked pairs pin single glyphs, and loops over the bytes then check rules that
// hold for the table as a whole. The UTF-8 and reverse tests take Cp437CodePoint as their
// reference, so they show that the functions agree, while the spot checks show that the table
// itself is right.
TEST(Cp437, SpotChecks) {
    struct Case {
        uint8_t byte;
        uint32_t codePoint;
    };
    const Case cases[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x07, 0x2022}, {0x0A, 0x25D9},
        {0x0D, 0x266A}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020}, {'A', 'A'},
        {'~', '~'},     {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00A2},
        {0x9E, 0x20A7}, {0xB0, 0x2591}, {0xB3, 0x2502}, {0xBA, 0x2551}, {0xBB, 0x2557},
        {0xBC, 0x255D}, {0xC4, 0x2500}, {0xC8, 0x255A}, {0xC9, 0x2554}, {0xCD, 0x2550},
        {0xDA, 0x250C}, {0xDB, 0x2588}, {0xE0, 0x03B1}, {0xE1, 0x00DF}, {0xF8, 0x00B0},
        {0xFE, 0x25A0}, {0xFF, 0x0020},
    };
    for (const Case& c : cases) EXPECT_EQ(Cp437CodePoint(c.byte), c.codePoint) << std::hex << int(c.byte);
}

TEST(Cp437, NoGlyphIsAControlCharacterAndOnlyTheBlanksRepeat) {
    std::set<uint32_t> seen;
    for (int byte = 0; byte < 256; ++byte) {
        uint32_t c = Cp437CodePoint(static_cast<uint8_t>(byte));
        EXPECT_GE(c, 0x20u) << byte;
        EXPECT_NE(c, 0x7Fu) << byte;
        // U+0080 to U+009F are the C1 controls, which a terminal may obey instead of drawing.
        EXPECT_FALSE(c >= 0x80 && c < 0xA0) << byte;
        // 00h and FFh both show as U+0020, so they stay out of the set and 20h is the one byte
        // that puts a space in it.
        if (byte != 0x00 && byte != 0xFF) {
            EXPECT_TRUE(seen.insert(c).second) << "repeated at " << byte;
        }
    }
}

// Decodes what Cp437Utf8 wrote and compares it with the code point.
TEST(Cp437, Utf8EncodingMatchesTheCodePoint) {
    for (int byte = 0; byte < 256; ++byte) {
        char text[4] = {0, 0, 0, 0};
        size_t length = Cp437Utf8(static_cast<uint8_t>(byte), text);
        ASSERT_GE(length, 1u);
        ASSERT_LE(length, 3u);
        const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
        // A single byte is its own code point. Three bytes carry 4, 6 and 6 bits: C4h is written
        // E2 94 80, which gives 2000h + 500h + 0 = 2500h.
        uint32_t decoded = u[0];
        if (length == 2) decoded = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
        if (length == 3) decoded = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
        for (size_t i = 1; i < length; ++i) EXPECT_EQ(u[i] & 0xC0, 0x80) << byte;
        EXPECT_EQ(decoded, Cp437CodePoint(static_cast<uint8_t>(byte))) << byte;
    }
}

TEST(Cp437, CodePointsMapBackToTheirBytes) {
    // The loop leaves out 00h and FFh, because their U+0020 maps back to 20h.
    for (int byte = 0x01; byte < 0xFF; ++byte)
        EXPECT_EQ(Cp437FromCodePoint(Cp437CodePoint(static_cast<uint8_t>(byte))), byte) << byte;
    // The no-break space leads to FFh although FFh itself is shown as U+0020, so this direction is
    // no plain inverse of the table.
    EXPECT_EQ(Cp437FromCodePoint(0x00A0), 0xFF);
    EXPECT_EQ(Cp437FromCodePoint(0x20AC), -1);
    EXPECT_EQ(Cp437FromCodePoint(0x00C0), -1);  // À is not in the code page
}

TEST(Cp437Ascii, FallbackGlyphs) {
    struct Case {
        uint8_t byte;
        char text;
        // The letter for the same shape in the VT100 line-drawing set, or 0 where there is none.
        // Single and double lines share letters: C9h and DAh are both 'l'.
        char lineDrawing;
    };
    const Case cases[] = {
        {'A', 'A', 0},   {' ', ' ', 0},   {'~', '~', 0},   {0x00, ' ', 0},  {0xFF, ' ', 0},
        {0x1B, '?', 0},  {0x7F, '?', 0},  {0x82, '?', 0},  {0xC9, '+', 'l'}, {0xBB, '+', 'k'},
        {0xC8, '+', 'm'}, {0xBC, '+', 'j'}, {0xCD, '-', 'q'}, {0xBA, '|', 'x'}, {0xDA, '+', 'l'},
        {0xBF, '+', 'k'}, {0xC0, '+', 'm'}, {0xD9, '+', 'j'}, {0xC4, '-', 'q'}, {0xB3, '|', 'x'},
        {0xC5, '+', 'n'}, {0xCE, '+', 'n'}, {0xC3, '+', 't'}, {0xB4, '+', 'u'}, {0xC1, '+', 'v'},
        {0xC2, '+', 'w'}, {0xDB, '#', '0'}, {0xB1, '#', 'a'},
    };
    for (const Case& c : cases) {
        AsciiGlyph glyph = Cp437Ascii(c.byte);
        EXPECT_EQ(glyph.text, c.text) << std::hex << int(c.byte);
        EXPECT_EQ(glyph.lineDrawing, c.lineDrawing) << std::hex << int(c.byte);
    }
    // Bytes without a sample above must still give one printable ASCII character.
    for (int byte = 0; byte < 256; ++byte) {
        char text = Cp437Ascii(static_cast<uint8_t>(byte)).text;
        EXPECT_TRUE(text >= 0x20 && text < 0x7F) << byte;
    }
}

}  // namespace
