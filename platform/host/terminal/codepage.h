// Code page 437, the PC's character set, as the terminal shows it: every
// byte has a visible glyph, so no cell byte can reach the terminal as a
// control code.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_CODEPAGE_H
#define TOVREN_PLATFORM_HOST_TERMINAL_CODEPAGE_H

#include <stddef.h>
#include <stdint.h>

// The Unicode code point shown for a cell byte.  0x00 and 0xFF (a
// no-break space) are shown as a plain blank.
uint32_t Cp437CodePoint(uint8_t byte);

// The UTF-8 encoding of Cp437CodePoint(byte) into `out` (no NUL); its
// length, 1 to 3.
size_t Cp437Utf8(uint8_t byte, char out[4]);

// The byte whose glyph is `codePoint`, for keys typed on a UTF-8 terminal;
// -1 when code page 437 has no such glyph.  Code points below 0x80 are
// themselves.
int Cp437FromCodePoint(uint32_t codePoint);

// How a byte is shown where the terminal cannot show Unicode: `text` is a
// plain ASCII stand-in, and `lineDrawing` (when not 0) the terminfo
// alternate-character-set letter of the line or block piece it draws
// (for ncurses' NCURSES_ACS()).
struct AsciiGlyph {
    char text;
    char lineDrawing;
};
AsciiGlyph Cp437Ascii(uint8_t byte);

#endif
