// The disk-error dialog on the console's cells, driven by scripted keys.
#include "platform/services.h"
#include "setup/flow.h"
#include "setup/routines.h"
#include "tests/unit/support.h"
#include "ui/dialog.h"
#include "ui/window.h"

using namespace testsupport;

namespace {

// Scripted keys run DiskErrorDialog to its answer while a hook, called as the dialog waits for a
// key, reads the console's cells and counts the looks that show the complete box. The fixture
// first builds a known start-up screen and stores its text state and cells in the globals that the
// terminate path draws from, then registers the hook. Tests draw their background before they
// script keys, and compare the answer, the cells and the text state afterwards. The look object
// belongs to the fixture and is shared with the hook by pointer.
struct DialogLook {
    int waits = 0;
    int drawnProperly = 0;
    KeyWaits keyWaits;
    static void Observe(void* self) {
        DialogLook* look = static_cast<DialogLook*>(self);
        if (!look->keyWaits.Next()) return;
        ++look->waits;
        // Expected columns follow from CenterText with the cursor on column 40: the 25-character
        // message starts at 40 + 1 - 12 = 29 and ends at 53. The runs of blanks prove that the box
        // was cleared, since the background drawn by some tests lies under it.
        bool ok = CharAt(15, 10) == 218 && CharAt(66, 10) == 191 && CharAt(15, 16) == 192 &&
                  CharAt(66, 16) == 217 && CharAt(40, 10) == 196 && CharAt(15, 13) == 179 &&
                  CharAt(66, 13) == 179 && Text(11, 29, 53) == "A disk error has occured!" &&
                  Text(14, 32, 50) == "Press 'R' to retry." &&
                  Text(15, 22, 60) == "Press ESC to terminate Install Program." &&
                  Text(12, 16, 65) == std::string(50, ' ') && Text(13, 16, 65) == std::string(50, ' ') &&
                  Text(11, 16, 28) == std::string(13, ' ') && Text(15, 61, 65) == std::string(5, ' ');
        // 0x4F is white (15) on red (4), across the frame as well as the inside.
        for (int row = 10; row <= 16; ++row) ok = ok && RowHasAttribute(row, 15, 66, 0x4F);
        // One cell beyond the left and right edges must keep another colour, so a box drawn too
        // wide fails.
        ok = ok && AttributeAt(14, 10) != 0x4F && AttributeAt(67, 16) != 0x4F;
        if (ok) ++look->drawnProperly;
    }
};

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostResetConsole();
        HostMapDrives(folder.path().c_str(), (folder / "SETUP").c_str());
        // Gives the terminate test a directory to leave the root for.
        std::filesystem::create_directory(folder / "SUB");
        // The user's screen at start: some text, the cursor on row 5.
        MoveCursor(1, 3);
        WriteText("C:\\GAMES>dir");
        MoveCursor(1, 5);
        // Read after the move to row 5, because the terminate message is written at this saved
        // cursor.
        ReadTextState(&StartupTextState);
        ReadRect(1, 1, 80, 25, startScreen);
        // The global keeps using the fixture's buffer, so startScreen has to live as long as the
        // dialog can run.
        ScreenSave = startScreen;
        HostOnKeyWait(&DialogLook::Observe, &look);
    }
    // The hook holds a pointer into this fixture, which is destroyed after the test.
    void TearDown() override { HostOnKeyWait(nullptr, nullptr); }

    // The selection screen as it stands when an error arises mid-run.
    void DrawSomething() {
        DrawWindow(1, 1, 80, 25, 1, 15, "Something", 0);
        DrawWindow(16, 6, 63, 20, 7, 0, "Below", 1);
        // Window, attribute and cursor all differ from what drawing the dialog leaves behind, so a
        // state that is not put back shows up in the comparison.
        SetTextWindow(20, 8, 60, 18);
        SetAttribute(0x2A);
        MoveCursor(5, 4);
    }

    TempFolder folder;
    uint8_t startScreen[ScreenCells * CellBytes];
    DialogLook look;
};

struct AnswerCase {
    const char* what;
    // An extended key takes two characters, a zero and the scan code; such strings need an
    // explicit length because the zero would end the literal.
    std::string keys;
    uint8_t answer;
    // Counts keys, not characters: four plain keys, two extended ones and the final r make 7.
    int waits;
};

TEST_F(DialogTest, AnswersAndRedraws) {
    const AnswerCase cases[] = {
        {"r", "r", AnswerRetry, 1},
        {"R", "R", AnswerRetry, 1},
        {"Insert has scan code 82", std::string("\0\x52", 2), AnswerRetry, 1},
        {"Esc", "\x1b", AnswerTerminate, 1},
        {"an extended key with scan code 27", std::string("\0\x1b", 2), AnswerTerminate, 1},
        {"other keys redraw", "\r iF" + std::string("\0\x48\0\x50", 4) + "r", AnswerRetry, 7},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        DrawSomething();
        // Assigned in place, so the pointer given to the hook stays valid while the counts start
        // again at zero.
        look = DialogLook();
        look.keyWaits.Script(c.keys);
        EXPECT_EQ(c.answer, DiskErrorDialog());
        EXPECT_EQ(c.waits, look.waits);
        // Equal to the number of waits only if the box was complete at each of them, redraws
        // included.
        EXPECT_EQ(c.waits, look.drawnProperly);
    }
}

TEST_F(DialogTest, RetryPutsBackEverythingUnderTheDialog) {
    DrawSomething();
    std::vector<uint8_t> screen = Screen();
    TextState before = CurrentState();
    // Two keys that redraw, then the answer. The cells underneath are saved once before the loop;
    // saving them again after a redraw would store the dialog itself.
    look.keyWaits.Script("x r");
    EXPECT_EQ(AnswerRetry, DiskErrorDialog());
    EXPECT_EQ(screen, Screen());
    EXPECT_TRUE(SameState(before, CurrentState()));
    EXPECT_EQ(3, look.drawnProperly);
}

// Esc while the user's screen is up (as during the copy): the start-up
// screen with the message at the start-up cursor, the cursor back where the
// message begins, the normal cursor, and the root as current directory.
TEST_F(DialogTest, TerminateGivesBackTheStartupScreenWithTheMessage) {
    ASSERT_EQ(0, SwitchDirectory("SUB"));
    // Makes the entry state equal to the start-up state, which is why the final state can be
    // compared with the latter.
    RestoreTextState(&StartupTextState);
    SetCursorShape(CursorHidden);
    HostScriptKeys("\x1b");
    EXPECT_EQ(AnswerTerminate, DiskErrorDialog());
    EXPECT_EQ("Installation terminated!", Text(5, 1, 24));
    EXPECT_EQ("C:\\GAMES>dir", Text(3, 1, 12));
    EXPECT_TRUE(RowHasAttribute(5, 1, 24, StartupTextState.attribute));
    // The message ends with a line break that moves the cursor down; restoring the entry state
    // last brings it back to row 5.
    EXPECT_TRUE(SameState(StartupTextState, CurrentState()));
    EXPECT_EQ(CursorNormal, HostCursorShape());
    char directory[80];
    ASSERT_EQ(0, QueryDirectoryOf(0, directory));
    EXPECT_STREQ("", directory);
    std::vector<uint8_t> screen = Screen();
    std::vector<uint8_t> start(startScreen, startScreen + sizeof startScreen);
    // A row is 80 cells of 2 bytes, 160 in all, so the comparison starts at row 6, below the
    // message, and covers the rows where the dialog stood.
    EXPECT_TRUE(std::equal(screen.begin() + 5 * 160, screen.end(), start.begin() + 5 * 160));
}

// Esc over the selection screen: the dialog's own entry state differs from
// the start-up state and is put back last.
TEST_F(DialogTest, TerminateOverTheSelectionScreenEndsWithTheEntryState) {
    DrawSomething();
    TextState entry = CurrentState();
    HostScriptKeys("\x1b");
    EXPECT_EQ(AnswerTerminate, DiskErrorDialog());
    EXPECT_EQ("Installation terminated!", Text(5, 1, 24));
    EXPECT_EQ("C:\\GAMES>dir", Text(3, 1, 12));
    EXPECT_TRUE(SameState(entry, CurrentState()));
}

}  // namespace
