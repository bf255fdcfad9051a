// The console's cell buffer, window, cursor and attribute, run headless.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "platform/console.h"
#include "platform/host/startup.h"
#include "platform/host/terminal/console.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

// Drives the console through its public calls with no terminal attached and reads the result back
// from the cell buffer. Writing, scrolling and clearing work in window coordinates, while the
// helpers read single cells or the whole screen in screen coordinates, so a mistake in the window
// arithmetic shows as a character in the wrong place. Window, cursor, attribute, cursor shape,
// bell count and cells are one state shared by all calls, so each test starts from a reset. Loops
// over cases reset again wherever an earlier case could leave something behind.
class ConsoleTest : public ::testing::Test {
protected:
    // The console outlives a test object, so it is reset before the test as well as after it: code
    // that ran without this fixture may have left a window or text behind.
    void SetUp() override { HostResetConsole(); }
    void TearDown() override { HostResetConsole(); }
};

// Takes screen coordinates counted from 1, whatever the window is. A refused read fails the test
// but does not stop it, and the zeroed cell then makes the result 0.
uint8_t CharAt(int column, int row) {
    uint8_t cell[2] = {0, 0};
    EXPECT_TRUE(ReadRect(column, row, column, row, cell));
    return cell[0];
}

// The attribute is the second byte of a cell, after the character.
uint8_t AttributeAt(int column, int row) {
    uint8_t cell[2] = {0, 0};
    EXPECT_TRUE(ReadRect(column, row, column, row, cell));
    return cell[1];
}

// Cells come row by row, two bytes each, so column c of row r starts at ((r - 1) * 80 + c - 1) *
// 2.
std::vector<uint8_t> WholeScreen() {
    std::vector<uint8_t> cells(ScreenCells * CellBytes);
    EXPECT_TRUE(ReadRect(1, 1, ScreenColumns, ScreenRows, cells.data()));
    return cells;
}

// Every row a letter of its own ('A' for row 1), attribute 07h, so moved
// rows can be told apart.
void FillWithRowLetters() {
    std::vector<uint8_t> cells(ScreenCells * CellBytes);
    for (int i = 0; i < ScreenCells; ++i) {
        // Cells 0 to 79 give 'A', and the last cell, 1999, gives 1999 / 80 = 24, the 'Y' of row
        // 25.
        cells[i * 2] = static_cast<uint8_t>('A' + i / ScreenColumns);
        cells[i * 2 + 1] = 0x07;
    }
    WriteRect(1, 1, ScreenColumns, ScreenRows, cells.data());
}

// Edges count from 1 and are inclusive, so {5, 5, 5, 5} is one cell. The tests use it for text
// windows and for ReadRect and WriteRect rectangles alike.
struct Window {
    int left, top, right, bottom;
};

TEST_F(ConsoleTest, StartsAsBlanksInGreyOnBlackWithTheWholeScreenAsWindow) {
    std::vector<uint8_t> cells = WholeScreen();
    for (int i = 0; i < ScreenCells; ++i) {
        ASSERT_EQ(cells[i * 2], ' ') << "cell " << i;
        ASSERT_EQ(cells[i * 2 + 1], 0x07) << "cell " << i;
    }
    TextState state;
    // The fill makes a field that ReadTextState leaves unset show up as EEh instead of passing by
    // chance.
    memset(&state, 0xEE, sizeof state);
    ReadTextState(&state);
    EXPECT_EQ(state.left, 1);
    EXPECT_EQ(state.top, 1);
    EXPECT_EQ(state.right, 80);
    EXPECT_EQ(state.bottom, 25);
    EXPECT_EQ(state.attribute, 0x07);
    EXPECT_EQ(state.normalAttribute, 0x07);
    EXPECT_EQ(state.videoMode, 3);
    EXPECT_EQ(state.screenRows, 25);
    EXPECT_EQ(state.screenColumns, 80);
    EXPECT_EQ(state.cursorColumn, 1);
    EXPECT_EQ(state.cursorRow, 1);
    // The shape and the bells are not part of TextState, so they are asked for separately.
    EXPECT_EQ(HostCursorShape(), CursorNormal);
    EXPECT_EQ(HostBellCount(), 0);
}

TEST_F(ConsoleTest, TextStateCarriesWindowAttributeAndWindowRelativeCursor) {
    SetTextWindow(10, 5, 20, 8);
    SetAttribute(0x1F);
    MoveCursor(3, 2);
    TextState state;
    ReadTextState(&state);
    EXPECT_EQ(state.left, 10);
    EXPECT_EQ(state.top, 5);
    EXPECT_EQ(state.right, 20);
    EXPECT_EQ(state.bottom, 8);
    EXPECT_EQ(state.attribute, 0x1F);
    EXPECT_EQ(state.normalAttribute, 0x07);
    // The cursor is at screen column 12, row 6, but the state gives it relative to the window at
    // 10,5.
    EXPECT_EQ(state.cursorColumn, 3);
    EXPECT_EQ(state.cursorRow, 2);
}

TEST_F(ConsoleTest, SetTextWindowIgnoresOffScreenAndReversedWindows) {
    const Window rejected[] = {
        {0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
        {10, 5, 9, 8},  {10, 5, 20, 4}, {-3, -3, 5, 5}, {81, 1, 81, 1},
    };
    // Each case covers one reason for refusal or a mix of them: an edge below 1, an edge past 80
    // or 25, or right before left or bottom before top.
    for (const Window& w : rejected) {
        HostResetConsole();
        SetTextWindow(10, 5, 20, 8);
        // The cursor is moved off 1,1 because a window that is accepted homes it. An unchanged 4,3
        // therefore shows that the refused call did nothing at all.
        MoveCursor(4, 3);
        SetTextWindow(w.left, w.top, w.right, w.bottom);
        TextState state;
        ReadTextState(&state);
        EXPECT_EQ(state.left, 10) << w.left << "," << w.top << "," << w.right << "," << w.bottom;
        EXPECT_EQ(state.top, 5);
        EXPECT_EQ(state.right, 20);
        EXPECT_EQ(state.bottom, 8);
        EXPECT_EQ(CursorColumn(), 4);
        EXPECT_EQ(CursorRow(), 3);
    }
}

TEST_F(ConsoleTest, SetTextWindowPutsTheCursorAtTheNewTopLeft) {
    const Window accepted[] = {{10, 5, 20, 8}, {5, 5, 5, 5}, {1, 1, 80, 25}, {80, 25, 80, 25}};
    for (const Window& w : accepted) {
        HostResetConsole();
        // The cursor starts elsewhere, while the window is still the whole screen, so that its
        // move to 1,1 can be seen.
        MoveCursor(30, 12);
        SetTextWindow(w.left, w.top, w.right, w.bottom);
        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(CursorRow(), 1);
        SetAutoScroll(false);  // a one-row window would scroll the cell away
        WriteChar('W');
        // Position 1,1 alone would not show where the window lies, so a character is written and
        // looked up at the window's corner on the screen.
        EXPECT_EQ(CharAt(w.left, w.top), 'W') << w.left << "," << w.top;
    }
}

TEST_F(ConsoleTest, MoveCursorIsWindowRelativeAndIgnoresPositionsOutside) {
    struct Case {
        int column, row;
        bool taken;
    };
    // Window 10-20 x 5-8: 11 columns, 4 rows.
    const Case cases[] = {
        {1, 1, true},   {11, 4, true},  {6, 2, true},   {0, 1, false}, {1, 0, false},
        {12, 1, false}, {1, 5, false},  {-1, -1, false}, {80, 25, false},
    };
    for (const Case& c : cases) {
        HostResetConsole();
        SetTextWindow(10, 5, 20, 8);
        // A position inside the window that is none of the cases, so a refused move can be told
        // from one that was taken.
        MoveCursor(2, 3);
        MoveCursor(c.column, c.row);
        EXPECT_EQ(CursorColumn(), c.taken ? c.column : 2) << c.column << "," << c.row;
        EXPECT_EQ(CursorRow(), c.taken ? c.row : 3) << c.column << "," << c.row;
    }
    SetTextWindow(10, 5, 20, 8);
    MoveCursor(6, 2);
    WriteChar('*');
    // Column 6, row 2 of a window at 10,5 is screen column 10 + 6 - 1 = 15, row 5 + 2 - 1 = 6.
    EXPECT_EQ(CharAt(15, 6), '*');
}

TEST_F(ConsoleTest, WriteCharMovesTheCursorAsDosDoes) {
    struct Case {
        const char* what;
        Window window;
        bool autoScroll;
        int column, row;
        const char* text;
        int endColumn, endRow;
        int bells;
    };
    const Window full = {1, 1, 80, 25};
    const Window box = {10, 5, 12, 8};  // 3 columns, 4 rows
    // Positions are relative to the window, so column 3 of the box is its right edge. Writing
    // there goes on to column 1, one row down with AutoScroll on (3,1 to 1,2) and on the same row
    // with it off (3,1 to 1,1). On the bottom row both settings end at the same place, so these
    // cases can't tell whether the text scrolled; the scrolling tests do that.
    const Case cases[] = {
        {"two cells", full, true, 1, 1, "AB", 3, 1, 0},
        {"wrap with AutoScroll on", box, true, 3, 1, "X", 1, 2, 0},
        {"wrap with AutoScroll off", box, false, 3, 1, "X", 1, 1, 0},
        {"carriage return", box, true, 3, 2, "\r", 1, 2, 0},
        {"line feed keeps the column", box, true, 2, 2, "\n", 2, 3, 0},
        {"backspace", box, true, 3, 2, "\b", 2, 2, 0},
        {"backspace at the left edge", box, true, 1, 2, "\b\b", 1, 2, 0},
        {"bell does not move", box, true, 2, 2, "\a\a", 2, 2, 2},
        {"line feed on the bottom row", box, true, 2, 4, "\n", 2, 4, 0},
        {"full-screen bottom-right, AutoScroll off", full, false, 80, 25, "X", 1, 25, 0},
        {"full-screen bottom-right, AutoScroll on", full, true, 80, 25, "X", 1, 25, 0},
        {"CR LF", full, true, 7, 3, "\r\n", 1, 4, 0},
    };
    for (const Case& c : cases) {
        HostResetConsole();
        SetTextWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
        SetAutoScroll(c.autoScroll);
        // This has to follow SetTextWindow, which puts the cursor back at 1,1.
        MoveCursor(c.column, c.row);
        WriteText(c.text);
        EXPECT_EQ(CursorColumn(), c.endColumn) << c.what;
        EXPECT_EQ(CursorRow(), c.endRow) << c.what;
        EXPECT_EQ(HostBellCount(), c.bells) << c.what;
    }
}

TEST_F(ConsoleTest, WriteCharStoresTheCellInTheCurrentAttribute) {
    SetTextWindow(10, 5, 12, 8);
    SetAttribute(0x4E);
    MoveCursor(2, 3);
    WriteChar('Q');
    // Column 2, row 3 of the window is screen column 11, row 7.
    EXPECT_EQ(CharAt(11, 7), 'Q');
    EXPECT_EQ(AttributeAt(11, 7), 0x4E);
    // The neighbour keeps the attribute of the reset: setting an attribute changes what is written
    // later, not cells already on the screen.
    EXPECT_EQ(AttributeAt(12, 7), 0x07);
}

TEST_F(ConsoleTest, ControlBytesOtherThanBellBackspaceLineFeedAndReturnAreCells) {
    // Tab (9) and Esc (27) are among them: a tab fills one cell and moves the cursor by one
    // column, and Esc starts no sequence.
    const uint8_t stored[] = {0, 1, 2, 6, 9, 11, 12, 14, 26, 27, 31, 127, 128, 176, 205, 255};
    for (uint8_t byte : stored) {
        HostResetConsole();
        MoveCursor(5, 5);
        WriteChar(byte);
        EXPECT_EQ(CharAt(5, 5), byte) << int(byte);
        EXPECT_EQ(CursorColumn(), 6) << int(byte);
        EXPECT_EQ(CursorRow(), 5) << int(byte);
    }
    const uint8_t notStored[] = {7, 8, 10, 13};
    for (uint8_t byte : notStored) {
        HostResetConsole();
        MoveCursor(5, 5);
        WriteChar(byte);
        // The blank is the one left by the reset, so the byte was not stored at the old cursor
        // position.
        EXPECT_EQ(CharAt(5, 5), ' ') << int(byte);
    }
}

TEST_F(ConsoleTest, FullScreenBottomRightWithAutoScrollOffDoesNotScroll) {
    FillWithRowLetters();
    SetAutoScroll(false);
    MoveCursor(80, 25);
    WriteChar('#');
    // A scroll would have brought the 'B' of row 2 up here and left row 25 blank, where 'Y' is
    // still expected.
    EXPECT_EQ(CharAt(1, 1), 'A');
    EXPECT_EQ(CharAt(80, 25), '#');
    EXPECT_EQ(CharAt(79, 25), 'Y');
}

TEST_F(ConsoleTest, ScrollingMovesOnlyTheWindowAndBlanksItsBottomRow) {
    struct Case {
        const char* what;
        bool autoScroll;
        int column;
        const char* text;
        // Row 8 holds 'H', which moves up to row 7. Screen column 20 is the window's column 11,
        // where the wrap case writes its 'Z' before the scroll, so the 'Z' must move up with its
        // row.
        uint8_t lastWritten;  // expected at screen (20,7), one row up from the write
        int endColumn;
    };
    // Window 10-20 x 5-8; the cursor starts on its bottom row.
    const Case cases[] = {
        {"line feed", true, 4, "\n", 'H', 4},
        {"wrap past the right edge", true, 11, "Z", 'Z', 1},
        {"line feed with AutoScroll off", false, 4, "\n", 'H', 4},
    };
    for (const Case& c : cases) {
        HostResetConsole();
        FillWithRowLetters();
        SetTextWindow(10, 5, 20, 8);
        SetAttribute(0x1E);
        SetAutoScroll(c.autoScroll);
        MoveCursor(c.column, 4);
        WriteText(c.text);
        EXPECT_EQ(CursorColumn(), c.endColumn) << c.what;
        EXPECT_EQ(CursorRow(), 4) << c.what;
        for (int column = 10; column <= 20; ++column) {
            // Rows 5 to 8 held E, F, G and H, so one scroll leaves F, G and H above a blank row.
            // Two scrolls would put 'G' here.
            EXPECT_EQ(CharAt(column, 5), 'F') << c.what << " column " << column;
            EXPECT_EQ(CharAt(column, 6), 'G') << c.what;
            EXPECT_EQ(CharAt(column, 8), ' ') << c.what;
            // The new row takes the current attribute, not the 07h that the old row had.
            EXPECT_EQ(AttributeAt(column, 8), 0x1E) << c.what;
        }
        EXPECT_EQ(CharAt(20, 7), c.lastWritten) << c.what;
        // Outside the window nothing moved.
        const int outside[][2] = {{9, 5}, {21, 5}, {9, 8}, {21, 8}, {10, 4}, {20, 9}};
        // Cells just beside, above and below the window; the letter expected is that of their own
        // row, 'A' for row 1 and so on.
        for (const auto& at : outside)
            EXPECT_EQ(CharAt(at[0], at[1]), 'A' + at[1] - 1) << c.what << " at " << at[0] << "," << at[1];
    }
}

TEST_F(ConsoleTest, ClearTextWindowBlanksTheWindowInTheCurrentAttribute) {
    FillWithRowLetters();
    SetTextWindow(10, 5, 20, 8);
    SetAttribute(0x4F);
    // The cursor is moved away from 1,1 so that clearing can be seen to home it.
    MoveCursor(5, 3);
    ClearTextWindow();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    // The loops go one cell past the window on each side, so a clear that spills over by a row or
    // a column is caught.
    for (int row = 4; row <= 9; ++row) {
        for (int column = 9; column <= 21; ++column) {
            bool inside = row >= 5 && row <= 8 && column >= 10 && column <= 20;
            EXPECT_EQ(CharAt(column, row), inside ? ' ' : 'A' + row - 1) << column << "," << row;
            EXPECT_EQ(AttributeAt(column, row), inside ? 0x4F : 0x07) << column << "," << row;
        }
    }
}

TEST_F(ConsoleTest, AttributeSetters) {
    enum Setter { Foreground, Background, Whole };
    struct Case {
        uint8_t before;
        Setter setter;
        int value;
        uint8_t after;
    };
    // SetForeground keeps bits 4 to 6, replaces the low four bits and clears bit 7: 97h with 2
    // becomes 10h + 02h = 12h. SetBackground replaces bits 4 to 6 and keeps the rest: 9Eh with 2
    // becomes 8Eh + 20h = AEh. SetAttribute stores the byte as it is, blink included, which is
    // also how the starting value gets in.
    const Case cases[] = {
        {0x07, Foreground, 0x0E, 0x0E},  {0x17, Foreground, 0x0F, 0x1F},
        {0x97, Foreground, 0x02, 0x12},  // clears the blink bit
        {0x17, Foreground, 0x1C, 0x1C},  // only the low four bits of the colour
        {0x07, Background, 4, 0x47},     {0x9E, Background, 2, 0xAE},  // keeps blink
        {0x70, Background, 0, 0x00},     {0x07, Background, 9, 0x17},  // bits 4-6 only
        {0x07, Whole, 0xCE, 0xCE},
    };
    for (const Case& c : cases) {
        SetAttribute(c.before);
        if (c.setter == Foreground) SetForeground(c.value);
        if (c.setter == Background) SetBackground(c.value);
        if (c.setter == Whole) SetAttribute(static_cast<uint8_t>(c.value));
        TextState state;
        ReadTextState(&state);
        EXPECT_EQ(state.attribute, c.after) << int(c.before) << " " << c.setter << " " << c.value;
    }
}

TEST_F(ConsoleTest, RectanglesRoundTripInScreenCoordinatesWhateverTheWindow) {
    const Window rectangles[] = {{78, 24, 80, 25}, {1, 1, 1, 1}, {1, 1, 80, 25}, {30, 10, 35, 10}};
    for (const Window& r : rectangles) {
        HostResetConsole();
        // A small window that none of the rectangles fits into, so clipping to the window or
        // counting from its corner would break the round trip.
        SetTextWindow(40, 12, 45, 14);
        int cells = (r.right - r.left + 1) * (r.bottom - r.top + 1);
        std::vector<uint8_t> written(cells * 2), read(cells * 2, 0);
        // The step of 7 gives 256 different bytes before the pattern repeats, so cells that land a
        // column or a row off do not compare equal.
        for (int i = 0; i < cells * 2; ++i) written[i] = static_cast<uint8_t>(i * 7 + 3);
        WriteRect(r.left, r.top, r.right, r.bottom, written.data());
        ASSERT_TRUE(ReadRect(r.left, r.top, r.right, r.bottom, read.data()));
        EXPECT_EQ(read, written) << r.left << "," << r.top;
        // The first cell of the rectangle's second row is at (left, top + 1).
        if (r.bottom > r.top) {
            int width = r.right - r.left + 1;
            // The round trip alone would also succeed if both calls laid out rows wrongly in the
            // same way. For 78,24 to 80,25 the width is 3, so byte 6 of the buffer, 6 * 7 + 3 =
            // 45, must be at 78,25.
            EXPECT_EQ(CharAt(r.left, r.top + 1), written[width * 2]);
        }
    }
}

TEST_F(ConsoleTest, RejectedRectanglesAreNeitherReadNorWritten) {
    const Window rejected[] = {
        {0, 1, 5, 5}, {1, 0, 5, 5}, {76, 1, 81, 5}, {1, 20, 5, 26}, {10, 5, 9, 8}, {10, 5, 20, 4},
    };
    FillWithRowLetters();
    std::vector<uint8_t> before = WholeScreen();
    for (const Window& r : rejected) {
        // The fill shows that a refused read leaves the caller's buffer untouched. 4096 bytes is
        // more than a whole screen takes (80 * 25 * 2 = 4000).
        std::vector<uint8_t> buffer(4096, 0xAA);
        EXPECT_FALSE(ReadRect(r.left, r.top, r.right, r.bottom, buffer.data()));
        EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0xAA));
        std::vector<uint8_t> junk(4096, 'x');
        WriteRect(r.left, r.top, r.right, r.bottom, junk.data());
        // A rectangle partly off the screen is refused whole, not clipped: 76 to 81 changes
        // nothing in columns 76 to 80 either.
        EXPECT_EQ(WholeScreen(), before) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST_F(ConsoleTest, CursorShapeIsRemembered) {
    SetCursorShape(CursorHidden);
    EXPECT_EQ(HostCursorShape(), CursorHidden);
    SetCursorShape(CursorNormal);
    EXPECT_EQ(HostCursorShape(), CursorNormal);
    // Hidden again before the reset, so that the normal shape afterwards is the work of the reset.
    SetCursorShape(CursorHidden);
    HostResetConsole();
    EXPECT_EQ(HostCursorShape(), CursorNormal);
}

TEST_F(ConsoleTest, ResetForgetsTheBells) {
    WriteText("\a\a\a");
    EXPECT_EQ(HostBellCount(), 3);
    HostResetConsole();
    EXPECT_EQ(HostBellCount(), 0);
}

// A run without the screen says what is written on the console on standard
// error: a line for each line, after the program's name, the rest of a line
// at the end, and no byte of it reaching the terminal as a control.
TEST_F(ConsoleTest, WithoutTheScreenConsoleTextIsSaidOnStandardError) {
    HostConsoleMessagesToStdErr();
    ::testing::internal::CaptureStderr();
    // The bell leaves no trace in the message and CR LF ends a line, while Esc and bytes from 80h
    // up are spelt out in hexadecimal. The literal is split after \x07 because a hex escape takes
    // in every hex digit that follows, and the E of Esc is one.
    WriteText("First line!\r\n\x07" "Esc \x1b[2J, box \xC9\xCD\r\nlast");
    // Closing is what ends the unfinished last line. The second close must not print it again.
    HostConsoleClose();
    HostConsoleClose();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovren-setup: First line!\n"
              "tovren-setup: Esc \\x1B[2J, box \\xC9\\xCD\n"
              "tovren-setup: last\n");
}

}  // namespace
