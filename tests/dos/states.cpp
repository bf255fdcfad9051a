// DOSTEST VIDEO and STATE: the screen a test starts SETUP.EXE on, and the
// video and break states a test reads back after it.
#include "tests/dos/dostest.h"

// What the start-up code found before it made the breaks its own.
extern "C" uint8_t breakUserState;
extern "C" uint32_t breakBiosVector;

namespace dostest {

namespace {

void VideoBios(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory");
}

struct Page {
    uint16_t segment;
    uint16_t start;
    int columns;
    int rows;
};

Page VisiblePage() {
    Page page;
    page.segment = FarPeekByte(Bios, 0x49) == 7 ? 0xB000 : 0xB800;
    page.start = FarPeekWord(Bios, 0x4E);
    page.columns = FarPeekByte(Bios, 0x4A);
    uint8_t rows = FarPeekByte(Bios, 0x84);
    page.rows = rows == 0 ? 25 : rows + 1;
    return page;
}

void PaintPage(uint8_t firstAttribute) {
    Page page = VisiblePage();
    for (int i = 0; i < page.columns * page.rows; ++i) {
        FarPokeWord(page.segment, static_cast<uint16_t>(page.start + 2 * i),
                    static_cast<uint16_t>(((firstAttribute + i % 0x60) << 8) | ('A' + i % 26)));
    }
}

}  // namespace

int SetVideoState(const char* kind) {
    uint8_t page = 0;
    uint8_t mode = 3;
    if (SameText(kind, "C40")) {
        mode = 1;
        VideoBios(0x0001, 0, 0, 0);
    } else if (SameText(kind, "MONO")) {
        mode = 7;
        VideoBios(0x0007, 0, 0, 0);
    } else if (SameText(kind, "G13")) {
        mode = 0x13;
        VideoBios(0x0013, 0, 0, 0);
    } else if (SameText(kind, "L50")) {
        VideoBios(0x0003, 0, 0, 0);
        VideoBios(0x1112, 0, 0, 0);
    } else if (SameText(kind, "C40L50") || SameText(kind, "C40L43")) {
        // 40 columns with the 8x8 font: on 400 scan lines 50 rows, on 350
        // (chosen before the mode is set) 43.
        mode = 1;
        if (SameText(kind, "C40L43")) VideoBios(0x1201, 0x0030, 0, 0);
        VideoBios(0x0001, 0, 0, 0);
        VideoBios(0x1112, 0, 0, 0);
    } else if (SameText(kind, "PAGE1")) {
        VideoBios(0x0003, 0, 0, 0);
        PaintPage(0x70);  // page 0 other than page 1: a program on the wrong page shows
        VideoBios(0x0501, 0, 0, 0);
        page = 1;
    } else if (SameText(kind, "SHAPE")) {
        VideoBios(0x0003, 0, 0, 0);
        VideoBios(0x0100, 0, 0x0007, 0);  // a block
    } else {
        return 9;
    }
    // 8: the video BIOS has no such mode or page.
    if (FarPeekByte(Bios, 0x49) != mode || FarPeekByte(Bios, 0x62) != page) return 8;
    PaintPage(0x10);
    uint16_t row = VisiblePage().rows > 25 ? 40 : 6;
    VideoBios(0x0200, static_cast<uint16_t>(page << 8), 0, static_cast<uint16_t>(row << 8 | 4));
    return 0;
}

int DumpState(const char* name) {
    FileHandle handle = CreateWriteHandle(name);
    if (handle == -1) return 1;
    Page page = VisiblePage();
    static uint8_t record[92];
    uint8_t active = FarPeekByte(Bios, 0x62);
    record[0] = FarPeekByte(Bios, 0x49);
    record[1] = static_cast<uint8_t>(page.columns);
    record[2] = static_cast<uint8_t>(page.rows);
    record[3] = active;
    CopyFromFar(record + 4, Bios, 0x4E, 2);
    CopyFromFar(record + 6, Bios, static_cast<uint16_t>(0x50 + 2 * (active & 7)), 2);
    CopyFromFar(record + 8, Bios, 0x60, 2);
    record[10] = breakUserState;
    record[11] = FarPeekByte(Bios, 0x71);
    for (int i = 0; i < 4; ++i) record[12 + i] = static_cast<uint8_t>(breakBiosVector >> (8 * i));
    // The program segment prefix keeps interrupts 23h and 24h as they were
    // when DOS started this program.
    const volatile uint8_t* prefix = reinterpret_cast<const volatile uint8_t*>(0x0E);
    for (int i = 0; i < 8; ++i) record[16 + i] = prefix[i];
    QueryCurrentDir(reinterpret_cast<char*>(record + 24));
    WriteNear(handle, reinterpret_cast<const char*>(record), sizeof record);
    uint16_t cells = static_cast<uint16_t>(page.columns * page.rows * 2);
    const uint16_t ChunkBytes = 160;
    uint8_t chunk[ChunkBytes];
    for (uint16_t at = 0; at < cells; at = static_cast<uint16_t>(at + ChunkBytes)) {
        uint16_t count = static_cast<uint16_t>(cells - at < ChunkBytes ? cells - at : ChunkBytes);
        CopyFromFar(chunk, page.segment, static_cast<uint16_t>(page.start + at), count);
        WriteNear(handle, reinterpret_cast<const char*>(chunk), count);
    }
    CloseFileHandle(handle);
    return 0;
}

}  // namespace dostest
