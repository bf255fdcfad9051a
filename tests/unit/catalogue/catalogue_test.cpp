// The catalogue over real folders: which files count as drivers, what their
// descriptions become, and the order of the list.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "catalogue/catalogue.h"
#include "platform/services.h"
#include "setup/flow.h"
#include "tests/unit/support.h"

using namespace testsupport;

namespace {

// Runs ScanDrivers over a temporary folder of small files and checks which are listed, with what
// text and in what order. The fixture maps the folder as the program's drives, and Scan turns the
// name slots and the heap-allocated list into vectors, so that most tests compare plain strings.
// One test calls SortCatalogue directly on a hand-made list, and the last makes the heap run out
// and looks at the screen and exit status instead.
struct Catalogue {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
};

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostResetForTests();
        HostMapDrives(folder.path().c_str(), (folder / "SETUP").c_str());
        // The text state and the screen are stored as they stand before a scan, because the fatal
        // exit has to bring the user's screen back. ScreenSave points into the fixture, so it is
        // good for the length of one test.
        ReadTextState(&StartupTextState);
        ScreenSave = screen;
        ReadRect(1, 1, 80, 25, ScreenSave);
    }
    void TearDown() override { HostResetForTests(); }

    // Record i of the list starts at SoundRecordSize * i and belongs to names[i]. The byte at
    // offset 40 of a record must be 0, which bounds a description to 40 characters. The list
    // belongs to the caller and is released here once its texts are copied.
    Catalogue Scan() {
        char* list = nullptr;
        int16_t count = ScanDrivers(names, &list);
        Catalogue result;
        for (int i = 0; i < count; ++i) {
            result.names.push_back(names[i]);
            result.descriptions.push_back(std::string(list + SoundRecordSize * i));
            EXPECT_EQ(0, list[SoundRecordSize * i + 40]);
        }
        HeapRelease(list);
        return result;
    }

    TempFolder folder;
    DriverNameSlot names[DriverSlots];
    uint8_t screen[ScreenCells * CellBytes];
};

// A header written byte by byte: bytes 3.. and the description area.
std::string Header(const std::string& fromOffset3) { return std::string("\xEB\x32\x90", 3) + fromOffset3; }

struct FileCase {
    const char* what;
    std::string bytes;
    bool isDriver;
    std::string description;
};

TEST_F(CatalogueTest, DecidesFromTheHeaderWhatIsADriver) {
    const std::string pad3("\x01\x02\x03", 3);
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    // Header supplies bytes 0 to 2, the signature follows at 3 to 8, three filler bytes at 9 to 11
    // and the description at 12. So "TOVREN" alone makes 9 bytes, and 18 characters of description
    // make 3 + 6 + 3 + 18 = 30. A carriage return is dropped from the signature but still takes up
    // a place in the file: the description is expected from raw offset 12, which is then the last
    // filler byte, hence "\x03Split".
    const FileCase cases[] = {
        {"full header", DriverBytes("Plain Driver"), true, "Plain Driver"},
        {"lower-case signature", Header("tovren" + pad3 + "Quiet"), false, ""},
        {"eight bytes", Header("TOVRE"), false, ""},
        {"exactly nine bytes", Header("TOVREN"), true, ""},
        {"thirty bytes", Header("TOVREN" + pad3 + forty.substr(0, 18)), true, forty.substr(0, 18)},
        {"carriage return inside the signature", Header("TOV\rREN" + pad3 + "Split"), true,
         std::string("\x03", 1) + "Split"},
        {"Ctrl-Z inside the signature", Header(std::string("TO\x1AVREN", 7) + pad3 + "Cut"), false, ""},
        {"CR LF in the description", Header("TOVREN" + pad3 + "Line\r\nTwo" + forty), true,
         ("Line\nTwo" + forty).substr(0, 40)},
        {"NUL at offset 20", Header("TOVREN" + pad3 + std::string("Eight ch\0rest", 13)), true,
         "Eight ch"},
        {"Ctrl-Z in the description", Header("TOVREN" + pad3 + std::string("Short\x1Agone", 10)), true,
         "Short"},
        {"forty bytes and more", Header("TOVREN" + pad3 + forty + "overflow"), true, forty},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder / "CASE.COM");
        WriteFile(folder / "CASE.COM", c.bytes);
        Catalogue found = Scan();
        if (!c.isDriver) {
            EXPECT_TRUE(found.names.empty());
            continue;
        }
        ASSERT_EQ(1u, found.names.size());
        EXPECT_EQ("CASE.COM", found.names[0]);
        EXPECT_EQ(c.description, found.descriptions[0]);
    }
}

TEST_F(CatalogueTest, TheInstalledDriverIsNeverListed) {
    // The header is a valid one, so it is the name that keeps this file out; the second scan shows
    // that its neighbour is still found.
    WriteFile(folder / "TOVREN.COM", DriverBytes("Installed"));
    EXPECT_TRUE(Scan().names.empty());
    WriteFile(folder / "OTHER.COM", DriverBytes("Other"));
    EXPECT_EQ(std::vector<std::string>{"OTHER.COM"}, Scan().names);
}

TEST_F(CatalogueTest, OnlyOrdinaryComFilesAreCandidates) {
    std::filesystem::create_directory(folder / "DIR.COM");
    // A pipe without a writer would block a plain open for reading, so a scan that tried one could
    // hang here.
    ASSERT_EQ(0, mkfifo((folder / "PIPE.COM").c_str(), 0644));
    WriteFile(folder / "DRIVER.EXE", DriverBytes("Wrong extension"));
    WriteFile(folder / "LONGNAME1.COM", DriverBytes("Not an 8.3 name"));
    WriteFile(folder / "REAL.COM", DriverBytes("Real"));
    EXPECT_EQ(std::vector<std::string>{"REAL.COM"}, Scan().names);
}

TEST_F(CatalogueTest, AnUnreadableCandidateIsSkipped) {
    WriteFile(folder / "GOOD.COM", DriverBytes("Good"));
    WriteFile(folder / "BAD.COM", DriverBytes("Bad"));
    // The fault is persistent and starts with the next open, so both files are refused; the scan
    // must still come back with an empty list.
    HostInjectFault("open", 1, true, EACCES);
    EXPECT_TRUE(Scan().names.empty());
    HostClearFaults();
    EXPECT_EQ(2u, Scan().names.size());
}

TEST_F(CatalogueTest, SortsByDescriptionBytes) {
    const char* descriptions[] = {"Ab", "ABCD", " Leading space", "AB", "ABC", "zeta", "\x80 high"};
    int n = 0;
    for (const char* d : descriptions) WriteFile(folder / ("D" + std::to_string(n++) + ".COM"), DriverBytes(d));
    Catalogue found = Scan();
    // Bytes compare as unsigned values: a space (0x20) comes before the letters, 'B' (0x42) before
    // 'b' (0x62), and 0x80 last, where a signed comparison would put it first. A text that is a
    // prefix of another precedes it.
    std::vector<std::string> expected = {" Leading space", "AB", "ABC", "ABCD", "Ab", "zeta", "\x80 high"};
    EXPECT_EQ(expected, found.descriptions);
    // Names travel with their descriptions.
    for (size_t i = 0; i < found.names.size(); ++i) {
        std::string bytes = ReadFile(folder / found.names[i]);
        EXPECT_EQ(found.descriptions[i], std::string(bytes.c_str() + 12));
    }
}

// Equal descriptions are not exchanged, but the sort is not stable: X, Y, Z
// described B, B, A end as Z, Y, X.
TEST(SortCatalogue, ExchangeSortOrderOfTies) {
    char list[3 * SoundRecordSize] = {};
    std::strcpy(list, "B");
    std::strcpy(list + SoundRecordSize, "B");
    std::strcpy(list + 2 * SoundRecordSize, "A");
    DriverNameSlot names[3] = {"X.COM", "Y.COM", "Z.COM"};
    // The first and second records are equal and stay put; the first and third are then exchanged
    // directly, giving Z, Y, X. Swapping neighbours instead would end as Z, X, Y.
    SortCatalogue(list, names, 3);
    EXPECT_STREQ("Z.COM", names[0]);
    EXPECT_STREQ("Y.COM", names[1]);
    EXPECT_STREQ("X.COM", names[2]);
    EXPECT_STREQ("A", list);
}

struct CountCase {
    int drivers;
    size_t listed;
};

TEST_F(CatalogueTest, HoldsAtMostOneHundredDrivers) {
    // The second round adds three files to the hundred already there. Which hundred are kept is
    // not checked, just how many and that they are sorted.
    for (CountCase c : {CountCase{100, 100}, CountCase{103, 100}}) {
        SCOPED_TRACE(c.drivers);
        for (int i = 0; i < c.drivers; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "DRV%03d.COM", i);
            char description[48];
            std::snprintf(description, sizeof description, "Driver number %03d", i);
            WriteFile(folder / name, DriverBytes(description));
        }
        Catalogue found = Scan();
        EXPECT_EQ(c.listed, found.names.size());
        EXPECT_TRUE(std::is_sorted(found.descriptions.begin(), found.descriptions.end()));
    }
}

TEST_F(CatalogueTest, NoComFilesGiveAnEmptyCatalogueAndStillAList) {
    char* list = nullptr;
    EXPECT_EQ(0, ScanDrivers(names, &list));
    // The list exists even with no records in it, so a caller can release it without looking at
    // the count.
    EXPECT_NE(nullptr, list);
    HeapRelease(list);
}

// The heap running out while the list grows ends the program with the
// user's screen back and the message on the console.
TEST_F(CatalogueTest, AnExhaustedHeapEndsThroughTheFatalExit) {
    WriteFile(folder / "A.COM", DriverBytes("First"));
    WriteFile(folder / "B.COM", DriverBytes("Second"));
    std::vector<uint8_t> before = Screen();
    // A budget of 0 leaves no room at all; one of SoundRecordSize has room for a single record,
    // too little for two drivers.
    for (long budget : {0L, static_cast<long>(SoundRecordSize)}) {
        SCOPED_TRACE(budget);
        HostResetConsole();
        ReadTextState(&StartupTextState);
        HostSetHeapBudget(budget);
        char* list = nullptr;
        int status = RunUntilEnd([&] { ScanDrivers(names, &list); });
        HostSetHeapBudget(-1);
        EXPECT_EQ(1, status);
        EXPECT_EQ("Not Enough Memory for SoundList!", Text(1, 1, 32));
        EXPECT_EQ(2, CursorRow());
        EXPECT_EQ(CursorNormal, HostCursorShape());
        std::vector<uint8_t> after = Screen();
        // The message takes the top row, 80 cells of 2 bytes, so the comparison starts at byte
        // 160.
        EXPECT_TRUE(std::equal(before.begin() + 160, before.end(), after.begin() + 160));
    }
}

}  // namespace
