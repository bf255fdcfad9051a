// UNIT's console checks.
#include "tests/dos/dostest.h"

namespace dostest {

// The checks run as one sequence: window, cursor and attribute carry over from one to the next.
// Cell and SetCell take screen positions, MoveCursor and CursorColumn positions inside the window;
// with its corner at (10,5), window (c,r) is screen (9+c,4+r). A cursor is compared as column *
// 100 + row, so 304 is column 3, row 4.
void ConsoleChecks() {
    SetAttribute(0x1E);
    // 11 columns by 4 rows, so window column 11 and row 4 are the last ones.
    SetTextWindow(10, 5, 20, 8);
    ClearTextWindow();
    CheckEqual("window.clear.cell", Cell(10, 5), 0x1E20);
    CheckEqual("window.clear.corner", Cell(20, 8), 0x1E20);
    // Marks just outside the left and right edges, looked at again after the scroll.
    SetCell(9, 5, 0x0758);
    SetCell(21, 8, 0x0759);
    CheckEqual("window.clear.cursor", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 101);
    CheckEqual("window.bios.cursor",
               static_cast<uint32_t>(BiosCursorColumn() * 100 + BiosCursorRow()), 1005);

    WriteText("AB");
    // Two cells in one value, the second in the upper half: 'A' is 41h and 'B' 42h, each under
    // attribute 1Eh.
    CheckEqual("write.cells", Cell(10, 5) | (static_cast<uint32_t>(Cell(11, 5)) << 16),
               0x1E421E41);
    CheckEqual("write.cursor", static_cast<uint32_t>(CursorColumn()), 3);
    CheckEqual("write.bios.cursor", static_cast<uint32_t>(BiosCursorColumn()), 12);

    // The last column: the character lands on screen column 20 and the cursor goes on to column 1
    // of row 2.
    MoveCursor(11, 1);
    WriteChar('X');
    CheckEqual("autoscroll.on.cell", Cell(20, 5), 0x1E58);
    CheckEqual("autoscroll.on.wraps", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 102);

    // With scrolling off the cursor still returns to column 1 but stays on its row. In the bottom
    // corner that means no scroll: 'W' would otherwise be found one row higher.
    SetAutoScroll(false);
    MoveCursor(11, 2);
    WriteChar('Y');
    CheckEqual("autoscroll.off.cell", Cell(20, 6), 0x1E59);
    CheckEqual("autoscroll.off.same.row",
               static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 102);
    MoveCursor(11, 4);
    WriteChar('W');
    CheckEqual("autoscroll.off.no.scroll", Cell(20, 8), 0x1E57);
    CheckEqual("autoscroll.off.corner.cursor",
               static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 104);
    // The scroll and wrap checks below depend on this being on again.
    SetAutoScroll(true);

    MoveCursor(5, 3);
    WriteChar(8);
    CheckEqual("backspace", static_cast<uint32_t>(CursorColumn()), 4);
    // At column 1 a backspace has nowhere to go and leaves the cursor there.
    MoveCursor(1, 3);
    WriteChar(8);
    CheckEqual("backspace.left.edge", static_cast<uint32_t>(CursorColumn()), 1);
    MoveCursor(6, 2);
    WriteChar(13);
    CheckEqual("carriage.return", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 102);
    // A line feed alone moves down and keeps the column: 602 becomes 603.
    MoveCursor(6, 2);
    WriteChar(10);
    CheckEqual("line.feed", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 603);
    uint16_t before = Cell(15, 7);
    MoveCursor(5, 3);
    WriteChar(7);
    CheckEqual("bell.cursor", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 503);
    CheckEqual("bell.cell", Cell(15, 7), before);

    // Rows 1-4 of the window get 1-4 in column 1; a line feed on the bottom
    // row scrolls them up and blanks the bottom in the current attribute.
    for (int row = 1; row <= 4; ++row) {
        MoveCursor(1, row);
        WriteChar(static_cast<uint8_t>('0' + row));
    }
    // A new attribute before the scroll tells moved rows from the new one: the digits keep 1Eh,
    // the blank row gets 2Fh. Screen row 5 then shows '2' (32h) and row 7 shows '4' (34h).
    SetAttribute(0x2F);
    MoveCursor(3, 4);
    WriteChar(10);
    CheckEqual("scroll.cursor", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 304);
    CheckEqual("scroll.row1", Cell(10, 5), 0x1E32);
    CheckEqual("scroll.row3", Cell(10, 7), 0x1E34);
    CheckEqual("scroll.bottom.blank", Cell(10, 8), 0x2F20);
    CheckEqual("scroll.bottom.blank.right", Cell(20, 8), 0x2F20);
    CheckEqual("scroll.outside.left", Cell(9, 5), 0x0758);
    CheckEqual("scroll.outside.right", Cell(21, 8), 0x0759);

    // Filling the bottom right corner scrolls at once, so 'Z' is found on screen row 7, not 8.
    MoveCursor(11, 4);
    WriteChar('Z');
    CheckEqual("wrap.bottom.scrolls", Cell(20, 7), 0x2F5A);
    CheckEqual("wrap.bottom.cursor", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 104);

    MoveCursor(3, 2);
    // 'a' goes to column 3 and the feed keeps column 4, so 'b' is at window (4,3), screen (13,7).
    WriteText("a\nb");
    CheckEqual("text.line.feed.keeps.column", Cell(13, 7), 0x2F62);

    // Only this first move is valid. Column 12, row 5 and column 0 lie outside the window and must
    // leave the cursor at (2,2).
    MoveCursor(2, 2);
    MoveCursor(12, 1);
    MoveCursor(1, 5);
    MoveCursor(0, 1);
    CheckEqual("move.outside.ignored", static_cast<uint32_t>(CursorColumn() * 100 + CursorRow()), 202);

    // Refused in turn for left beyond right, right beyond column 80, and top row 0. The window
    // stays 10, 5, 20, 8, read back as 0A051408h, and the cursor does not move.
    SetTextWindow(30, 5, 20, 8);
    SetTextWindow(70, 20, 81, 25);
    SetTextWindow(1, 0, 10, 10);
    TextState state;
    ReadTextState(&state);
    CheckEqual("window.bad.ignored",
               static_cast<uint32_t>(state.left << 24 | state.top << 16 | state.right << 8 | state.bottom),
               0x0A051408);
    CheckEqual("state.cursor", static_cast<uint32_t>(state.cursorColumn * 100 + state.cursorRow), 202);
    CheckEqual("state.attribute", state.attribute, 0x2F);
    CheckEqual("state.mode", state.videoMode, 3);
    CheckEqual("state.size", static_cast<uint32_t>(state.screenColumns * 100 + state.screenRows), 8025);

    // Setting the foreground keeps the background bits but clears bit 7: 9Eh becomes 14h. Setting
    // the background keeps bit 7: 94h becomes F4h.
    SetAttribute(0x9E);
    SetForeground(4);
    ReadTextState(&state);
    CheckEqual("foreground.bits", state.attribute, 0x14);
    SetAttribute(0x94);
    SetBackground(7);
    ReadTextState(&state);
    CheckEqual("background.bits", state.attribute, 0xF4);

    // Rectangles ignore the window.
    uint8_t cells[6 * 3 * 2];
    // Bytes 30h to 53h, character first and attribute second. A row takes 12 bytes, so the second
    // row starts with 3Ch, 3Dh, which reads as the word 3D3Ch.
    for (int i = 0; i < 36; ++i) cells[i] = static_cast<uint8_t>(0x30 + i);
    WriteRect(75, 23, 80, 25, cells);
    CheckEqual("rect.write.first", Cell(75, 23), 0x3130);
    CheckEqual("rect.write.last", Cell(80, 25), 0x5352);
    CheckEqual("rect.write.second.row", Cell(75, 24), 0x3D3C);
    uint8_t back[36] = {};
    Check("rect.read", ReadRect(75, 23, 80, 25, back) && SameBytes(back, cells, 36));
    // A refused read returns false and must not write to the buffer; its first byte stands for the
    // rest.
    uint8_t untouched[4] = {1, 2, 3, 4};
    Check("rect.read.reversed", !ReadRect(5, 5, 4, 5, untouched) && untouched[0] == 1);
    Check("rect.read.offscreen", !ReadRect(79, 24, 81, 25, untouched) && untouched[0] == 1);
    Check("rect.read.row0", !ReadRect(1, 0, 2, 1, untouched) && untouched[0] == 1);
    uint16_t edge = Cell(1, 1);
    WriteRect(0, 1, 1, 1, cells);
    CheckEqual("rect.write.offscreen.ignored", Cell(1, 1), edge);

    SetCursorShape(CursorHidden);
    CheckEqual("cursor.hidden", FarPeekWord(Bios, 0x60) & 0x2000, 0x2000);
    SetCursorShape(CursorNormal);
    CheckEqual("cursor.normal", FarPeekWord(Bios, 0x60), 0x0607);

    // Leaves the full screen and a plain attribute to whatever runs next.
    SetTextWindow(1, 1, 80, 25);
    SetAttribute(0x07);
    ClearTextWindow();
}

}  // namespace dostest
