// Keys and directories over the host's drives: C: is the start folder, the
// program's folder lies below it or is a drive of its own.
#include <string>

#include "platform/services.h"
#include "setup/routines.h"
#include "tests/unit/support.h"

using namespace testsupport;

namespace {

// An ordinary key comes back as its byte value; a 0 byte makes WaitKey take the next byte as a
// scan code and add 256, so scan code 0x3b (59) gives 315 and 0x52 (82) gives 338. The 0xff case
// requires 255, which a sign-extended char would turn into -1.
TEST(WaitKey, OrdinaryAndExtendedKeys) {
    struct Case {
        std::string bytes;
        KeyCode key;
    } cases[] = {
        {"a", 97},
        {"\x1b", 27},
        {std::string("\0\x3b", 2), 315},  // F1
        {std::string("\0\x48", 2), KeyUp},
        {std::string("\0\x50", 2), KeyDown},
        {std::string("\0\x52", 2), 338},  // Insert
        {"\xff", 255},
    };
    for (const Case& c : cases) {
        HostScriptKeys(c.bytes);
        EXPECT_EQ(c.key, WaitKey()) << "bytes of length " << c.bytes.size();
    }
}

// The environment block as DOS lays it out: strings, a NUL, the word 1 and
// the program's path.
std::string Block(const std::string& strings, const std::string& path) {
    // The first NUL ends the last string and the second ends the list; the word 1 follows, low
    // byte first. The lengths are given explicitly because a literal holding NULs would otherwise
    // be cut at the first one.
    return strings + std::string("\0\0\x01\0", 4) + path + std::string("\0", 1);
}

// `count` strings of four letters each, NUL-separated.
std::string Strings(int count) {
    std::string strings;
    // The separator goes in front of each string but the first, so the result has no trailing NUL
    // and is 5 * count - 1 bytes long: 749 for 150 strings, 1499 for 300. Block adds the NULs that
    // end the list.
    for (int i = 0; i < count; ++i) strings += i == 0 ? "ABCD" : std::string("\0ABCD", 5);
    return strings;
}

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostResetForTests();
        std::filesystem::create_directories(start / "SOUND/DRIVERS");
        std::filesystem::create_directories(start / "GAMES");
        std::filesystem::create_directories(elsewhere / "SUB");
        // The program outside the start folder: its folder is drive D:.
        HostMapDrives(start.path().c_str(), (elsewhere / "SETUP").c_str());
    }
    void SetBlock(const std::string& bytes) {
        // The size travels with the pointer because the block has NULs inside it.
        HostSetEnvironmentBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Each use also checks that the length QueryCurrentDir returns is that of the text without its
    // NUL.
    std::string Current() {
        char buffer[DirectoryBufferSize];
        int length = QueryCurrentDir(buffer);
        EXPECT_EQ(static_cast<int>(std::string(buffer).size()), length);
        return buffer;
    }

    TempFolder start;
    TempFolder elsewhere;
};

// A result comes from cutting the path at its last backslash, which leaves a root as a bare "C:";
// a block that cannot be used gives "C:\" instead. In the 67-character case the folder prefix is 9
// characters and the P's run to 69, so the cut drops the second backslash and the last one left is
// the one after SOUND.
TEST_F(DirectoryTest, QueryProgramDirParsesTheEnvironmentBlock) {
    struct Case {
        const char* what;
        std::string block;
        std::string directory;
    } cases[] = {
        {"in a folder", Block("COMSPEC=C:\\COMMAND.COM", "C:\\SOUND\\SETUP.EXE"), "C:\\SOUND"},
        {"in a root", Block("PATH=C:\\", "C:\\SETUP.EXE"), "C:"},
        {"no strings at all", Block("", "D:\\SETUP.EXE"), "D:"},
        {"several strings", Block(std::string("A=1\0B=2\0C=3", 11), "C:\\GAMES\\SETUP.EXE"), "C:\\GAMES"},
        {"no backslash in the path", Block("A=1", "SETUP.EXE"), "C:\\"},
        {"count other than 1", std::string("A=1\0\0\x02\0C:\\SOUND\\SETUP.EXE\0", 26), "C:\\"},
        {"strings that never end", std::string(1100, 'x'), "C:\\"},
        {"path cut to 67 characters", Block("A=1", "C:\\SOUND\\" + std::string(60, 'P') + "\\X.EXE"),
         "C:\\SOUND"},
        {"end of the strings well inside the limit", Block(Strings(150), "C:\\GAMES\\SETUP.EXE"),
         "C:\\GAMES"},
        {"end of the strings past the limit", Block(Strings(300), "C:\\GAMES\\SETUP.EXE"), "C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetBlock(c.block);
        char buffer[DirectoryBufferSize];
        int length = QueryProgramDir(buffer);
        EXPECT_EQ(c.directory, std::string(buffer));
        EXPECT_EQ(static_cast<int>(c.directory.size()), length);
    }
}

TEST_F(DirectoryTest, QueryCurrentDirNamesDriveAndPath) {
    EXPECT_EQ("C:\\", Current());
    ASSERT_EQ(0, SwitchDirectory("SOUND\\DRIVERS"));
    EXPECT_EQ("C:\\SOUND\\DRIVERS", Current());
    // Drives count from A: as 0, so 3 is D:.
    SelectDrive(3);
    EXPECT_EQ("D:\\", Current());
}

TEST_F(DirectoryTest, EnterDirectoryCases) {
    struct Case {
        const char* path;
        int result;
        std::string after;
    } cases[] = {
        {"c:\\sound", 1, "C:\\SOUND"},
        {"C:\\SOUND\\DRIVERS", 1, "C:\\SOUND\\DRIVERS"},
        {"1:\\sound", 0, "C:\\"},
        {"\\GAMES", 1, "C:\\GAMES"},
        {"D:\\SUB", 1, "D:\\SUB"},
        {"C:\\MISSING", 0, "C:\\"},
        {"", 0, "C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Mapping the drives again puts each case back at C:\; without it the case after D:\SUB
        // would start on D: and its failed change would not end at C:\.
        HostMapDrives(start.path().c_str(), (elsewhere / "SETUP").c_str());
        EXPECT_EQ(c.result, EnterDirectory(c.path));
        EXPECT_EQ(c.after, Current());
    }
}

TEST_F(DirectoryTest, ADriveAloneSelectsItAndKeepsItsDirectory) {
    ASSERT_EQ(1, EnterDirectory("D:\\SUB"));
    ASSERT_EQ(1, EnterDirectory("C:\\GAMES"));
    // The result is 0 although the drive does change, so 0 alone does not mean that nothing moved.
    EXPECT_EQ(0, EnterDirectory("D:"));
    EXPECT_EQ("D:\\SUB", Current());
}

TEST_F(DirectoryTest, ARelativePathAfterTheDriveStartsFromItsDirectory) {
    ASSERT_EQ(1, EnterDirectory("C:\\SOUND"));
    SelectDrive(3);
    // With no backslash after the colon, the path is taken from C:'s own directory, \SOUND, even
    // though D: is the current drive.
    EXPECT_EQ(1, EnterDirectory("C:DRIVERS"));
    EXPECT_EQ("C:\\SOUND\\DRIVERS", Current());
}

// Entering the recorded start again restores its drive and directory; a
// directory changed on another drive on the way stays changed.
TEST_F(DirectoryTest, EnteringTheStartAgainComesBack) {
    ASSERT_EQ(1, EnterDirectory("C:\\GAMES"));
    std::string recorded = Current();
    ASSERT_EQ(1, EnterDirectory("D:\\SUB"));
    EXPECT_EQ(1, EnterDirectory(recorded.c_str()));
    EXPECT_EQ("C:\\GAMES", Current());
    SelectDrive(3);
    EXPECT_EQ("D:\\SUB", Current());
}

}  // namespace
