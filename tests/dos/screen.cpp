// The screen as the tests reach it: video memory and the BIOS's cursor.
#include "tests/dos/dostest.h"

namespace dostest {

uint16_t Cell(int column, int row) {
    return FarPeekWord(Video, static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2));
}

void SetCell(int column, int row, uint16_t cell) {
    FarPokeWord(Video, static_cast<uint16_t>(((row - 1) * 80 + column - 1) * 2), cell);
}

// The BIOS's idea of the cursor on page 0: column and row from 1.
int BiosCursorColumn() { return (FarPeekWord(Bios, 0x50) & 0xFF) + 1; }
int BiosCursorRow() { return (FarPeekWord(Bios, 0x50) >> 8) + 1; }

bool SameBytes(const uint8_t* a, const uint8_t* b, int count) {
    for (int i = 0; i < count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Every cell of the screen different, blink bits clear.
void Paint() {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            int i = (row - 1) * 80 + column - 1;
            SetCell(column, row, static_cast<uint16_t>(((0x10 + i % 0x60) << 8) | ('A' + i % 26)));
        }
    }
    uint16_t ax = 0x0200, bx = 0, dx = 0x0604;  // row 7, column 5
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+d"(dx) : : "ecx", "memory");
}

}  // namespace dostest
