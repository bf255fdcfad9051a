// Framed windows, centred text and cleared regions, read back from the
// console's cells.
#include "tests/unit/support.h"
#include "ui/window.h"

using namespace testsupport;

namespace {

// Windows, centred text and cleared regions are drawn on a freshly reset console, then characters,
// attributes and text state are read back and compared with positions worked out by hand. Some
// functions leave their state behind and others restore it, and the tests pin down both:
// DrawWindow ends with the full-screen window and its own colours, ClearRegion gives back what the
// caller had. Where one test draws several times, it resets the console in between so that old
// cells cannot satisfy a check.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { HostResetConsole(); }
};

TEST_F(WindowTest, TheListBoxOfTheSelectionScreen) {
    DrawWindow(16, 6, 63, 20, 7, 0, "Sound Drivers Available", 1);
    EXPECT_EQ(201, CharAt(16, 6));
    EXPECT_EQ(187, CharAt(63, 6));
    EXPECT_EQ(200, CharAt(16, 20));
    EXPECT_EQ(188, CharAt(63, 20));
    EXPECT_EQ(186, CharAt(16, 12));
    EXPECT_EQ(186, CharAt(63, 12));
    EXPECT_EQ(205, CharAt(27, 6));
    // The box is 48 wide and the title 23 long, so the leading blank is at 16 + 24 - 11 - 1 = 28.
    // The line characters checked on both sides show that only one blank was added at each end.
    EXPECT_EQ(" Sound Drivers Available ", Text(6, 28, 52));
    EXPECT_EQ(205, CharAt(53, 6));
    EXPECT_EQ(std::string(46, ' '), Text(13, 17, 62));
    EXPECT_TRUE(RowHasAttribute(6, 16, 63, 0x70));
    EXPECT_TRUE(RowHasAttribute(20, 16, 63, 0x70));
    // Cells just outside the box keep the attribute of the reset console.
    EXPECT_EQ(0x07, AttributeAt(15, 6));
    EXPECT_EQ(0x07, AttributeAt(64, 20));
    TextState state = CurrentState();
    EXPECT_EQ(1, state.left);
    EXPECT_EQ(1, state.top);
    EXPECT_EQ(80, state.right);
    EXPECT_EQ(25, state.bottom);
    // The box's colours stay in force, so text written next matches the window without setting
    // them again.
    EXPECT_EQ(0x70, state.attribute);
}

// The full-screen window ends with a corner in the last cell of the screen;
// it must not scroll, and AutoScroll is on again afterwards.
TEST_F(WindowTest, TheFullScreenWindowDoesNotScroll) {
    DrawWindow(1, 1, 80, 25, 1, 15, "Title", 0);
    EXPECT_EQ(218, CharAt(1, 1));
    EXPECT_EQ(191, CharAt(80, 1));
    EXPECT_EQ(192, CharAt(1, 25));
    EXPECT_EQ(217, CharAt(80, 25));
    EXPECT_EQ(179, CharAt(1, 2));
    // Five characters in width 80: 1 + 40 - 2 - 1 = 38.
    EXPECT_EQ(" Title ", Text(1, 38, 44));
    EXPECT_TRUE(RowHasAttribute(13, 1, 80, 0x1F));
    // AutoScroll on: a character in the last cell scrolls the screen.
    MoveCursor(80, 25);
    // The scroll lifts the frame by one row, so the bottom left corner is then found on row 24.
    WriteChar('x');
    EXPECT_EQ(192, CharAt(1, 24));
}

struct TitleCase {
    int left, right;
    const char* title;
    int start;          // first column of the blank before the title, 0 if none
    std::string shown;  // blank, title, blank
};

TEST_F(WindowTest, TitlesAreCutToTheWidthLessSix) {
    // The case table keeps only a pointer to these characters, so the string must outlive it.
    static const std::string longTitle(80, 'T');
    // The leading blank is at left + width / 2 - length / 2 - 1. Columns 10 to 19 with four
    // characters give 10 + 5 - 2 - 1 = 12; the full width cuts the title to 74 and gives 1 + 40 -
    // 37 - 1 = 3.
    const TitleCase cases[] = {
        {10, 16, "ABC", 12, " A "},       // width 7: one character
        {10, 15, "ABC", 0, ""},           // width 6: none
        {10, 40, "", 0, ""},              // empty title
        {10, 19, "ABCD", 12, " ABCD "},   // exactly width - 6: whole
        {10, 19, "ABCDEFG", 12, " ABCD "},// longer: cut
        {1, 80, longTitle.c_str(), 3, " " + std::string(74, 'T') + " "},
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.title);
        HostResetConsole();
        DrawWindow(c.left, 5, c.right, 9, 7, 0, c.title, 0);
        if (c.start == 0) {
            // An omitted title must not leave its two blanks in the line either.
            for (int column = c.left + 1; column < c.right; ++column) EXPECT_EQ(196, CharAt(column, 5));
        } else {
            EXPECT_EQ(c.shown, Text(5, c.start, c.start + static_cast<int>(c.shown.size()) - 1));
            EXPECT_EQ(218, CharAt(c.left, 5));
            // The tightest cut still leaves one line character beside the corner.
            EXPECT_EQ(196, CharAt(c.left + 1, 5));
        }
    }
}

TEST_F(WindowTest, ReversedCornersGiveTheSameWindow) {
    DrawWindow(30, 12, 10, 4, 4, 14, "Rev", 1);
    // Copied before the reset. The comparison covers attributes and title too; the title's place
    // depends on the width, which would be negative if the corners were not put in order first.
    std::vector<uint8_t> reversed = Screen();
    HostResetConsole();
    DrawWindow(10, 4, 30, 12, 4, 14, "Rev", 1);
    EXPECT_EQ(Screen(), reversed);
}

TEST_F(WindowTest, ADegenerateRectangleDrawsNothingAndChangesNothing) {
    // Values unlike those of a fresh console, so that a change made before the early return would
    // be noticed.
    SetTextWindow(5, 5, 40, 20);
    SetAttribute(0x2E);
    MoveCursor(3, 4);
    TextState before = CurrentState();
    std::vector<uint8_t> screen = Screen();
    // One column wide, then one row high below: either is enough for DrawWindow to return before
    // it sets colours or window.
    DrawWindow(10, 4, 10, 12, 1, 15, "X", 0);
    DrawWindow(10, 4, 30, 4, 1, 15, "X", 0);
    EXPECT_EQ(screen, Screen());
    EXPECT_TRUE(SameState(before, CurrentState()));
}

TEST_F(WindowTest, CenterTextCentresOnTheCursorColumn) {
    // First columns are 41 minus half the length, rounded down: 37 characters give 41 - 18 = 23,
    // and 40 give 41 - 20 = 21.
    struct Case {
        std::string text;
        int first;
    } cases[] = {
        {"Digitized Sound Driver Selection Menu", 23},
        {"Press ESC to cancel DEMO.", 29},
        {std::string(40, 'x'), 21},
        {std::string(23, 'y'), 30},
    };
    for (const Case& c : cases) {
        HostResetConsole();
        MoveCursor(40, 3);
        CenterText(c.text.c_str());
        int last = c.first + static_cast<int>(c.text.size()) - 1;
        EXPECT_EQ(c.text, Text(3, c.first, last));
        EXPECT_EQ(' ', CharAt(c.first - 1, 3));
        EXPECT_EQ(last + 1, CursorColumn());
    }
}

TEST_F(WindowTest, CenterTextOfNothingMovesOneRight) {
    MoveCursor(40, 3);
    CenterText("");
    // Half of no length is 0, so only the + 1 of the centring formula remains.
    EXPECT_EQ(41, CursorColumn());
    EXPECT_EQ(3, CursorRow());
}

// Half the text is longer than the column: the move would leave the
// window and is ignored, so the text starts at the cursor.
TEST_F(WindowTest, CenterTextTooFarLeftStartsAtTheCursor) {
    MoveCursor(5, 2);
    // Twelve characters from column 5 would start at 5 + 1 - 6 = 0, just left of the window.
    CenterText("0123456789AB");
    EXPECT_EQ("0123456789AB", Text(2, 5, 16));
}

TEST_F(WindowTest, ClearRegionLeavesTheCallersStateAlone) {
    SetTextWindow(3, 3, 60, 22);
    SetAttribute(0x4E);
    MoveCursor(7, 9);
    TextState before = CurrentState();
    // Row 24 lies below the caller's window, which ends at row 22; the region is given in screen
    // coordinates and is not limited by that window.
    ClearRegion(2, 24, 79, 24, 1, 15);
    EXPECT_TRUE(SameState(before, CurrentState()));
    EXPECT_TRUE(RowHasAttribute(24, 2, 79, 0x1F));
    // The columns on both sides of the region must stay untouched.
    EXPECT_EQ(0x07, AttributeAt(1, 24));
    EXPECT_EQ(0x07, AttributeAt(80, 24));
}

TEST_F(WindowTest, RestoreTextStateBringsBackWindowAttributeAndCursor) {
    SetTextWindow(10, 5, 50, 15);
    SetAttribute(0x5A);
    MoveCursor(4, 6);
    TextState saved = CurrentState();
    DrawWindow(1, 1, 80, 25, 1, 15, "", 0);
    // Moves the cursor far from the saved place. The restore sets the window before the cursor,
    // because the saved position (4, 6) counts from the window's corner.
    MoveCursor(70, 20);
    RestoreTextState(&saved);
    EXPECT_TRUE(SameState(saved, CurrentState()));
}

}  // namespace
