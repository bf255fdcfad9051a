// The Linux program's command line, and how --list writes a description.
#include "programs/linux/invocation.h"

#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* label;
    std::vector<const char*> arguments;
    HostMode mode;
    const char* name;
    const char* dir;
};

const LineCase LineCases[] = {
    {"Nothing", {}, HostMode::Interactive, nullptr, nullptr},
    {"UnknownArgumentsIgnored", {"/?", "-x", "extra"}, HostMode::Interactive, nullptr, nullptr},
    {"Help", {"--help"}, HostMode::Help, nullptr, nullptr},
    {"Version", {"--version"}, HostMode::Version, nullptr, nullptr},
    {"FirstOfHelpAndVersion", {"x", "--version", "--help"}, HostMode::Version, nullptr, nullptr},
    {"HelpBeforeAMistake", {"--help", "--install"}, HostMode::Help, nullptr, nullptr},
    {"List", {"--list"}, HostMode::List, nullptr, nullptr},
    {"ListInADir", {"--list", "--dir", "/tmp/d"}, HostMode::List, nullptr, "/tmp/d"},
    {"DirFirst", {"--dir", "d", "--list"}, HostMode::List, nullptr, "d"},
    {"DirWithEquals", {"--dir=d e", "--list"}, HostMode::List, nullptr, "d e"},
    {"Install", {"--install", "dac16.com"}, HostMode::Install, "dac16.com", nullptr},
    {"InstallWithEquals", {"--install=DAC16.COM", "--dir", "x"}, HostMode::Install, "DAC16.COM", "x"},
    {"InstallNameLikeAnOption", {"--install", "--list"}, HostMode::Install, "--list", nullptr},
    {"InstallWithoutName", {"--install"}, HostMode::Invalid, nullptr, nullptr},
    {"DirWithoutFolder", {"--list", "--dir"}, HostMode::Invalid, nullptr, nullptr},
    {"DirAlone", {"--dir", "d"}, HostMode::Invalid, nullptr, nullptr},
    {"ListAndInstall", {"--list", "--install", "A.COM"}, HostMode::Invalid, nullptr, nullptr},
    {"TwoInstalls", {"--install", "A.COM", "--install", "B.COM"}, HostMode::Invalid, nullptr, nullptr},
    {"LookalikesIgnored", {"--listing", "--installer", "--directory"}, HostMode::Interactive, nullptr, nullptr},
};

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, Parses) {
    const LineCase& c = GetParam();
    std::vector<std::string> storage = {"tovren-setup"};
    for (const char* argument : c.arguments) storage.push_back(argument);
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    HostCommandLine line = HostParseCommandLine(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(static_cast<int>(line.mode), static_cast<int>(c.mode));
    if (c.mode == HostMode::Invalid) {
        ASSERT_NE(line.error, nullptr);
        EXPECT_GT(strlen(line.error), 0u);
        return;
    }
    EXPECT_STREQ(line.name, c.name);
    EXPECT_STREQ(line.dir, c.dir);
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineTable, ::testing::ValuesIn(LineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(Usage, DocumentsEveryOption) {
    std::string usage = HostUsageText();
    for (const char* option : {"--list", "--install NAME", "--dir DIR", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_EQ(std::string(HostVersionText()), "tovren-setup (TOVREN Setup) 1.0\n");
}

// The drives are mapped by the host layer, which answers which folder it
// could not open; what Setup says about it is the program's.
TEST(StartFailure, NamesTheFolderThatCannotBeOpened) {
    EXPECT_STREQ(HostMapFailureText(HostStartFolderUnopened), "Setup cannot open the folder it was started in.\n");
    EXPECT_STREQ(HostMapFailureText(HostProgramFolderUnopened), "Setup cannot open the folder it was loaded from.\n");
    EXPECT_STREQ(HostMapFailureText(HostMapped), "");
}

// The locale is the process's: each test sets the one it needs.
class ListText : public ::testing::Test {
protected:
    void TearDown() override { setlocale(LC_CTYPE, "C"); }
};

TEST_F(ListText, Utf8ShowsTheGlyphs) {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(HostListText("Esc\x1b[2J \x01\x07\x08\x09\x0a\x7f \xc9\xcd\xbb \xe1 a\\b"),
              "Esc\u2190[2J \u263a\u2022\u25d8\u25cb\u25d9\u2302 \u2554\u2550\u2557 \u00df a\\b");
}

TEST_F(ListText, WithoutTheGlyphsBytesAreEscaped) {
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    EXPECT_EQ(HostListText("Esc\x1b[2J \x01 \xc9 a\\b"), "Esc\\x1B[2J \\x01 \\xC9 a\\\\b");
}

TEST_F(ListText, StopsAtTheFirstNulAndAfterFortyBytes) {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(HostListText("Short\0hidden"), "Short");
    char full[41];
    memset(full, 'x', 40);
    full[40] = 0;
    EXPECT_EQ(HostListText(full), std::string(40, 'x'));
}

}  // namespace
