// The driver list picker on the console's cells, driven by scripted keys.
// What the user sees after each key is read back while the picker waits.
#include <cstdio>

#include "catalogue/catalogue.h"
#include "tests/unit/support.h"
#include "ui/picker.h"
#include "ui/window.h"

using namespace testsupport;

namespace {

// Lists of numbered entries are run through PickFromList with scripted keys, and a recorder turns
// the cells seen at the key waits into small views: first entry, bar row and the two markers. Run
// draws the frame, points the hook at the recorder, scripts the keys and then reports problems the
// recorder collected. Tests compare single views, or the last one, with positions worked out from
// the list length and the box height. Views pile up in the recorder, so a test that runs the
// picker several times replaces it in between.
const std::string Down("\0P", 2), Up("\0H", 2), Left("\0K", 2), Right("\0M", 2);
// Plain keys are one character. The arrow strings above pass their length because their first
// character is zero.
const std::string Enter("\r"), Escape("\x1b");

// Joins strings by length, so the zeros inside extended keys survive.
std::string Repeat(const std::string& key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += key;
    return keys;
}

// What one look at the list box shows.
struct View {
    int first;      // entry on the box's top row, -1 if that row is blank
    int barRow;     // screen row of the bar, 0 if none
    bool topMore;
    bool bottomMore;
    bool operator==(const View& o) const {
        return first == o.first && barRow == o.barRow && topMore == o.topMore && bottomMore == o.bottomMore;
    }
};

// Lets a failed comparison print the fields instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const View& v) {
    return out << "{first " << v.first << ", bar row " << v.barRow << ", top " << v.topMore
               << ", bottom " << v.bottomMore << "}";
}

// A box like the selection screen's, (16,top-1)-(63,bottom+1).
struct Box {
    // Rows 7 to 19 make 13 visible rows; the middle one is (13 - 1) / 2 = 6 below the top, screen
    // row 13.
    int top = 7;
    int bottom = 19;
};

// The number starts 6 characters after the match, and atoi stops at the blank that follows it, so
// "Entry 12 with a longer name" gives 12. A row without an entry gives -1.
int EntryOnRow(int row) {
    std::string text = Text(row, 17, 62);
    size_t at = text.find("Entry ");
    if (at == std::string::npos) return -1;
    return std::atoi(text.c_str() + at + 6);
}

// The marker starts two columns inside the box, at 17 + 2 = 19, and is six characters wide, white
// on red.
bool Marker(int row) {
    return Text(row, 19, 24) == " MORE " && RowHasAttribute(row, 19, 24, 0x4F);
}

// With no marker the same six cells must hold the double line in the box's own colours, which
// proves that an earlier marker was wiped out completely. The title starts at column 28 and stays
// clear of them.
bool FrameLine(int row) {
    return Text(row, 19, 24) == std::string(6, '\xCD') && RowHasAttribute(row, 19, 24, 0x70);
}

struct Recorder {
    Box box;
    std::vector<View> views;
    // Collected here because the looks happen inside the picker's key wait; Run turns them into a
    // test failure once the picker has returned.
    std::vector<std::string> problems;
    KeyWaits keyWaits;

    // Checks on every look: the rows hold consecutive entries, centred, and
    // the bar is on exactly one row, white on black across the box.
    void Look() {
        if (!keyWaits.Next()) return;
        // The bar row starts as 0 and is filled in by the loop below. If no row has the bar's
        // colours it stays 0, which matches none of the expected views.
        View v{EntryOnRow(box.top), 0, Marker(box.top - 1), Marker(box.bottom + 1)};
        if (!v.topMore && !FrameLine(box.top - 1)) problems.push_back("top frame line damaged");
        if (!v.bottomMore && !FrameLine(box.bottom + 1)) problems.push_back("bottom frame line damaged");
        for (int row = box.top; row <= box.bottom; ++row) {
            // A row counts as the bar only if all its cells have the colour; a partly coloured row
            // falls through to the wrong-colour check.
            bool bar = RowHasAttribute(row, 17, 62, 0x0F);
            if (bar) {
                if (v.barRow != 0) problems.push_back("two bars");
                v.barRow = row;
            } else if (!RowHasAttribute(row, 17, 62, 0x70)) {
                problems.push_back("row " + std::to_string(row) + " in a wrong colour");
            }
            int entry = EntryOnRow(row);
            // With entry 3 on top row 7, row 13 must show 3 + 13 - 7 = 9. Blank rows are passed
            // over, as short lists leave them.
            if (v.first >= 0 && entry != -1 && entry != v.first + row - box.top)
                problems.push_back("row " + std::to_string(row) + " out of order");
        }
        views.push_back(v);
    }
    static void Observe(void* self) { static_cast<Recorder*>(self)->Look(); }
};

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override { HostResetConsole(); }
    // The recorder dies with the fixture, so the hook must not keep its address.
    void TearDown() override { HostOnKeyWait(nullptr, nullptr); }

    // Draws the box, runs the picker over `count` entries, records each look.
    int Run(int count, int initial, const std::string& keys, Box box = Box()) {
        // Zero-filled records of fixed size; the picker finds an entry by multiplying its index by
        // the record size.
        list.assign(static_cast<size_t>(count) * SoundRecordSize, 0);
        for (int i = 0; i < count; ++i) {
            // Long and short names alternate, so a row scrolled into view without being blanked
            // first would show remains of a longer one.
            std::snprintf(&list[static_cast<size_t>(i) * SoundRecordSize], SoundRecordSize,
                          "Entry %02d%s", i, i % 3 == 0 ? " with a longer name" : "");
        }
        // Has to come before the picker, which writes its entries without clearing the box and
        // takes the frame's colour from the cell above its top left corner.
        DrawWindow(16, box.top - 1, 63, box.bottom + 1, 7, 0, "Sound Drivers Available", 1);
        recorder.box = box;
        HostOnKeyWait(&Recorder::Observe, &recorder);
        recorder.keyWaits.Script(keys);
        int result = PickFromList(17, box.top, 62, box.bottom, list.data(), count, initial);
        // front() is evaluated only when the check fails, so an empty list of problems is never
        // read.
        EXPECT_TRUE(recorder.problems.empty()) << recorder.problems.front();
        return result;
    }
    // Needs at least one recorded look.
    View Last() const { return recorder.views.back(); }

    std::vector<char> list;
    Recorder recorder;
};

// Twenty entries in thirteen rows, one Down at a time.
TEST_F(PickerTest, TheWorkedExampleOfTwentyEntries) {
    // With 13 rows the bar rests on the middle row from k = 6, and the end zone starts at 20 - (12
    // - 6) = 14. At k = 10 the first entry is 10 - 6 = 4 with the bar on row 13; from k = 14 the
    // first entry stays at 20 - 13 = 7 and the bar moves down again.
    const View expected[20] = {
        {0, 7, false, true},  {0, 8, false, true},  {0, 9, false, true},  {0, 10, false, true},
        {0, 11, false, true}, {0, 12, false, true}, {0, 13, false, true}, {1, 13, true, true},
        {2, 13, true, true},  {3, 13, true, true},  {4, 13, true, true},  {5, 13, true, true},
        {6, 13, true, true},  {7, 13, true, false}, {7, 14, true, false}, {7, 15, true, false},
        {7, 16, true, false}, {7, 17, true, false}, {7, 18, true, false}, {7, 19, true, false},
    };
    EXPECT_EQ(19, Run(20, 0, Repeat(Down, 19) + Enter));
    // One look before each of the 19 Downs and one before Enter. The loop below indexes the views,
    // so a wrong count must stop the test here.
    ASSERT_EQ(20u, recorder.views.size());
    for (int k = 0; k < 20; ++k) EXPECT_EQ(expected[k], recorder.views[k]) << "k = " << k;
}

struct KeyCase {
    const char* what;
    int count;
    int initial;
    std::string keys;  // the last key ends the picker
    int result;
    View last;         // the look before the last key
};

TEST_F(PickerTest, KeySequences) {
    // The same zones give these views. For 100 entries the end zone starts at 94: four Ups from 99
    // reach 95, so the first entry is 87 and the bar is on row 7 + 8 = 15, while index 60 lies in
    // the scrolling part with 60 - 6 = 54 on top.
    const KeyCase cases[] = {
        {"Enter at once", 20, 0, Enter, 0, {0, 7, false, true}},
        {"Esc after moving", 20, 0, Repeat(Down, 9) + Escape, -1, {3, 13, true, true}},
        {"Up at the first entry", 20, 0, Up + Up + Enter, 0, {0, 7, false, true}},
        {"Down at the last entry", 20, 19, Down + Enter, 19, {7, 19, true, false}},
        {"initial index count - 1", 20, 19, Enter, 19, {7, 19, true, false}},
        {"Up from 14 moves the bar", 20, 14, Up + Enter, 13, {7, 13, true, false}},
        {"Up from 13 scrolls", 20, 13, Up + Enter, 12, {6, 13, true, true}},
        {"Left and Right act as Up and Down", 20, 0, Right + Right + Right + Left + Enter, 2,
         {0, 9, false, true}},
        {"other keys change nothing", 20, 8, "x" + std::string("\0\x3b", 2) + " " + Enter, 8,
         {2, 13, true, true}},
        {"exactly thirteen entries never scroll", 13, 0, Repeat(Down, 12) + Enter, 12,
         {0, 19, false, false}},
        {"a hundred entries", 100, 0, Repeat(Down, 60) + Enter, 60, {54, 13, true, true}},
        {"a hundred from the end", 100, 99, Repeat(Up, 4) + Enter, 95, {87, 15, true, false}},
        {"five entries", 5, 0, Repeat(Down, 9) + Enter, 4, {0, 11, false, false}},
        {"one entry", 1, 0, Down + Up + Enter, 0, {0, 7, false, false}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        HostResetConsole();
        // Drops the views of the previous case, so Last() can only return a look from this one.
        recorder = Recorder();
        EXPECT_EQ(c.result, Run(c.count, c.initial, c.keys));
        EXPECT_EQ(c.last, Last());
    }
}

TEST_F(PickerTest, AShortListLeavesTheRowsBelowBlank) {
    Run(5, 0, Repeat(Down, 2) + Escape);
    // Five entries fill rows 7 to 11; the rest of the box starts at row 12.
    for (int row = 12; row <= 19; ++row) {
        EXPECT_EQ(std::string(46, ' '), Text(row, 17, 62)) << "row " << row;
        EXPECT_TRUE(RowHasAttribute(row, 17, 62, 0x70)) << "row " << row;
    }
}

// With twelve rows the middle row is the sixth (M = 5).
TEST_F(PickerTest, AnEvenNumberOfRowsKeepsTheBarOnTheSixth) {
    Box box;
    box.bottom = 18;
    // The end zone starts at 20 - (11 - 5) = 14, so index 8 still scrolls: first entry 3, bar on
    // row 7 + 5 = 12.
    EXPECT_EQ(8, Run(20, 0, Repeat(Down, 8) + Enter, box));
    EXPECT_EQ((View{3, 12, true, true}), Last());
    recorder = Recorder();
    HostResetConsole();
    // Index 14 is the first in the end zone: the list stops at 20 - 12 = 8 and the bar leaves the
    // sixth row for row 13.
    EXPECT_EQ(14, Run(20, 0, Repeat(Down, 14) + Enter, box));
    EXPECT_EQ((View{8, 13, true, false}), Last());
}

TEST_F(PickerTest, DescriptionsAreCentredOnColumnForty) {
    // A text starts at 40 + 1 minus half its length, rounded down: 41 - 4 = 37 for 8 characters,
    // 41 - 13 = 28 for 27.
    Run(20, 0, Escape);
    // "Entry 01" has 8 characters: columns 37-44.
    EXPECT_EQ("Entry 01", Text(8, 37, 44));
    EXPECT_EQ(' ', CharAt(36, 8));
    // "Entry 00 with a longer name" has 27: columns 28-54.
    EXPECT_EQ("Entry 00 with a longer name", Text(7, 28, 54));
}

TEST_F(PickerTest, EnterTakesTheBarOffBeforeReturning) {
    Run(20, 0, Down + Enter);
    // The picker recolours the old bar row before it looks at Enter or Esc, so no row keeps the
    // bar's colours after the return.
    for (int row = 7; row <= 19; ++row) EXPECT_TRUE(RowHasAttribute(row, 17, 62, 0x70)) << row;
}

}  // namespace
