// The Linux program's command line, and how --list writes a description.
#include "programs/linux/invocation.h"
#include "tests/support/host_text.h"

#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Checks how the Linux program reads its command line, words its usage and start failures, and
// turns descriptions into printable text. A table drives most command-line tests: each row is
// parsed from freshly copied arguments and compared on its mode, then on either the error or the
// two option values. Separate tests cover what a single parse can't show, such as state left by an
// earlier one. The list tests depend on the process-wide LC_CTYPE setting, so they choose it
// before converting and the fixture puts "C" back afterwards.
struct LineCase {
    const char* label;
    // The arguments after the program name, which Parsed puts in front itself, so an empty list
    // stands for a bare start.
    std::vector<const char*> arguments;
    HostMode mode;
    // In valid rows null means the option wasn't given, which is distinct from an empty value:
    // "--dir=" expects "" for dir while a line without --dir expects null. Invalid rows leave name
    // and dir null because the test doesn't compare them.
    const char* name;
    const char* dir;
    const char* error;  // for Invalid
};

// An argument far longer than any message buffer, and what is said of it.
const std::string LongOperand(5000, 'x');
// Named rather than built inside the table, because the row keeps only c_str() pointers and a
// temporary string would be gone before the test reads it. Both strings stand before the table so
// that they are initialized first.
const std::string LongOperandError = "extra operand '" + LongOperand + "'";

// Labels become test names, so they must be unique and hold only letters and digits. Options after
// an operand are still read, and a bad one outranks the operand: "foo --list" reports the operand
// foo, but "foo --bar" reports --bar. With several operands the first is named.
const LineCase LineCases[] = {
    {"Nothing", {}, HostMode::Interactive, nullptr, nullptr, nullptr},
    {"Help", {"--help"}, HostMode::Help, nullptr, nullptr, nullptr},
    {"Version", {"--version"}, HostMode::Version, nullptr, nullptr, nullptr},
    // --help and --version answer where they stand, as GNU programs do:
    // what follows is not read, what comes before is.
    {"FirstOfHelpAndVersion", {"--version", "--help"}, HostMode::Version, nullptr, nullptr, nullptr},
    {"HelpBeforeAMistake", {"--help", "--install"}, HostMode::Help, nullptr, nullptr, nullptr},
    {"AMistakeBeforeHelp", {"-x", "--help"}, HostMode::Invalid, nullptr, nullptr, "invalid option -- 'x'"},
    {"HelpWithAnOperand", {"extra", "--help"}, HostMode::Help, nullptr, nullptr, nullptr},
    {"List", {"--list"}, HostMode::List, nullptr, nullptr, nullptr},
    {"ListInADir", {"--list", "--dir", "/tmp/d"}, HostMode::List, nullptr, "/tmp/d", nullptr},
    {"DirFirst", {"--dir", "d", "--list"}, HostMode::List, nullptr, "d", nullptr},
    {"DirWithEquals", {"--dir=d e", "--list"}, HostMode::List, nullptr, "d e", nullptr},
    {"DirForTheScreen", {"--dir", "d"}, HostMode::Interactive, nullptr, "d", nullptr},
    {"DirLikeAnOption", {"--dir", "--list"}, HostMode::Interactive, nullptr, "--list", nullptr},
    {"EmptyDir", {"--dir="}, HostMode::Interactive, nullptr, "", nullptr},
    {"Install", {"--install", "dac16.com"}, HostMode::Install, "dac16.com", nullptr, nullptr},
    {"InstallWithEquals", {"--install=DAC16.COM", "--dir", "x"}, HostMode::Install, "DAC16.COM", "x", nullptr},
    {"InstallNameLikeAnOption", {"--install", "--list"}, HostMode::Install, "--list", nullptr, nullptr},
    // Any unambiguous start of a name is the option.
    {"Abbreviations", {"--l", "--di", "d"}, HostMode::List, nullptr, "d", nullptr},
    {"AbbreviatedInstall", {"--inst=a.com"}, HostMode::Install, "a.com", nullptr, nullptr},
    {"AbbreviatedHelp", {"--he"}, HostMode::Help, nullptr, nullptr, nullptr},
    {"AbbreviatedVersion", {"--v"}, HostMode::Version, nullptr, nullptr, nullptr},
    // "--" ends the options: what follows is an operand, however it looks.
    {"DashDashAlone", {"--"}, HostMode::Interactive, nullptr, nullptr, nullptr},
    {"DashDashAfterOptions", {"--list", "--"}, HostMode::List, nullptr, nullptr, nullptr},
    {"DashDashBeforeAnOption", {"--", "--list"}, HostMode::Invalid, nullptr, nullptr, "extra operand '--list'"},
    {"DashDashBeforeHelp", {"--", "--help"}, HostMode::Invalid, nullptr, nullptr, "extra operand '--help'"},
    {"Operand", {"foo"}, HostMode::Invalid, nullptr, nullptr, "extra operand 'foo'"},
    {"OperandAfterAList", {"--list", "foo", "bar"}, HostMode::Invalid, nullptr, nullptr, "extra operand 'foo'"},
    {"OperandBeforeOptions", {"foo", "--list"}, HostMode::Invalid, nullptr, nullptr, "extra operand 'foo'"},
    {"DosHelp", {"/?"}, HostMode::Invalid, nullptr, nullptr, "extra operand '/?'"},
    {"LoneDash", {"-"}, HostMode::Invalid, nullptr, nullptr, "extra operand '-'"},
    {"Unknown", {"--foo"}, HostMode::Invalid, nullptr, nullptr, "unrecognized option '--foo'"},
    // An argument is said whole, and in escape quoting where it holds
    // what does not print.
    {"LongOperand", {LongOperand.c_str()}, HostMode::Invalid, nullptr, nullptr, LongOperandError.c_str()},
    {"OperandWithANewline", {"a\nb"}, HostMode::Invalid, nullptr, nullptr, "extra operand 'a'$'\\n''b'"},
    {"UnknownWithEscapes", {"--x\x1b]2;T\a"}, HostMode::Invalid, nullptr, nullptr,
     "unrecognized option '--x'$'\\033'']2;T'$'\\a'"},
    {"ShortControl", {"-\x1b"}, HostMode::Invalid, nullptr, nullptr, "invalid option -- ''$'\\033'"},
    {"UnknownAfterAnOperand", {"foo", "--bar"}, HostMode::Invalid, nullptr, nullptr, "unrecognized option '--bar'"},
    {"UnknownWithValue", {"--list", "--foo=bar"}, HostMode::Invalid, nullptr, nullptr, "unrecognized option '--foo=bar'"},
    {"Lookalike", {"--listing"}, HostMode::Invalid, nullptr, nullptr, "unrecognized option '--listing'"},
    {"ShortOption", {"-l"}, HostMode::Invalid, nullptr, nullptr, "invalid option -- 'l'"},
    {"ValueNotTaken", {"--list=all"}, HostMode::Invalid, nullptr, nullptr, "option '--list' doesn't allow an argument"},
    {"InstallWithoutName", {"--install"}, HostMode::Invalid, nullptr, nullptr, "option '--install' requires an argument"},
    {"AbbreviationWithoutValue", {"--list", "--d"}, HostMode::Invalid, nullptr, nullptr, "option '--dir' requires an argument"},
    {"ListTwice", {"--list", "--list"}, HostMode::Invalid, nullptr, nullptr, "option '--list' given twice"},
    {"ListTwiceAbbreviated", {"--list", "--li"}, HostMode::Invalid, nullptr, nullptr, "option '--list' given twice"},
    {"InstallTwice", {"--install", "A.COM", "--install", "A.COM"}, HostMode::Invalid, nullptr, nullptr,
     "option '--install' given twice"},
    {"DirTwice", {"--dir", "a", "--list", "--dir=a"}, HostMode::Invalid, nullptr, nullptr, "option '--dir' given twice"},
    {"ListAndInstall", {"--list", "--install", "A.COM"}, HostMode::Invalid, nullptr, nullptr,
     "give only one of --list and --install"},
    {"InstallAndList", {"--install", "A.COM", "--list"}, HostMode::Invalid, nullptr, nullptr,
     "give only one of --list and --install"},
};

// A command line read from its own copy of the arguments, which the names
// it gives point into.
struct Parsed {
    std::vector<std::string> storage;
    // Writable pointers into storage, in the form main gets them; getopt_long may reorder them
    // while it reads, which leaves storage itself in order.
    std::vector<char*> argv;
    HostCommandLine line;

    explicit Parsed(const std::vector<const char*>& arguments) : storage{"/usr/bin/tovren-setup"} {
        for (const char* argument : arguments) storage.push_back(argument);
        // Pointers are taken only once storage is complete, since a push_back that reallocates
        // would move the strings and leave earlier pointers dangling.
        for (std::string& argument : storage) argv.push_back(&argument[0]);
        // The array ends in a null that the count leaves out: {"--list"} gives a count of 2 and
        // three entries here.
        argv.push_back(nullptr);
        line = HostParseCommandLine(static_cast<int>(storage.size()), argv.data());
    }
};

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, Parses) {
    const LineCase& c = GetParam();
    Parsed parsed(c.arguments);
    const HostCommandLine& line = parsed.line;
    EXPECT_EQ(static_cast<int>(line.mode), static_cast<int>(c.mode));
    if (c.mode == HostMode::Invalid) {
        EXPECT_STREQ(line.error, c.error ? c.error : "");
        return;
    }
    EXPECT_STREQ(line.error, "");
    // EXPECT_STREQ takes null as equal to null only, so an absent value and an empty one can't
    // pass for each other.
    EXPECT_STREQ(line.name, c.name);
    EXPECT_STREQ(line.dir, c.dir);
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineTable, ::testing::ValuesIn(LineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.label);
                         });

// getopt_long keeps its place between calls: each reading starts afresh,
// also after one that stopped in the middle of its arguments.
TEST(CommandLine, EachReadingStartsAfresh) {
    // The temporary Parsed lives to the end of the full expression, so its strings still exist
    // during the comparison. The second --list is the error reported, with --help still to come.
    EXPECT_STREQ(Parsed({"--list", "--list", "--help"}).line.error, "option '--list' given twice");
    EXPECT_EQ(static_cast<int>(Parsed({"--list"}).line.mode), static_cast<int>(HostMode::List));
    // Here the error comes inside a cluster: x is refused with y still to come, so the place
    // within the argument has to be reset as well as the index.
    EXPECT_STREQ(Parsed({"-xy"}).line.error, "invalid option -- 'x'");
    EXPECT_EQ(static_cast<int>(Parsed({}).line.mode), static_cast<int>(HostMode::Interactive));
}

TEST(Usage, DocumentsEveryOption) {
    std::string usage = HostUsageText();
    for (const char* option : {"--list", "--install NAME", "--dir DIR", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
        EXPECT_NE(std::string(HostUsageLine()).find(option), std::string::npos) << option;
    }
    // The first newline found must also be the last character, which proves the text is a single,
    // finished line.
    EXPECT_EQ(std::string(HostUsageLine()).find('\n'), strlen(HostUsageLine()) - 1);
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
    // Control bytes come out as their code page 437 glyphs, so 0x1B becomes a left arrow and can't
    // start a terminal sequence. Printable ASCII, the backslash included, passes unchanged here.
    EXPECT_EQ(HostListText("Esc\x1b[2J \x01\x07\x08\x09\x0a\x7f \xc9\xcd\xbb \xe1 a\\b"),
              "Esc\u2190[2J \u263a\u2022\u25d8\u25cb\u25d9\u2302 \u2554\u2550\u2557 \u00df a\\b");
}

TEST_F(ListText, WithoutTheGlyphsBytesAreEscaped) {
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    // The backslash is doubled in this form so that a literal \x01 in the text can't be confused
    // with an escaped byte 01.
    EXPECT_EQ(HostListText("Esc\x1b[2J \x01 \xc9 a\\b"), "Esc\\x1B[2J \\x01 \\xC9 a\\\\b");
}

TEST_F(ListText, StopsAtTheFirstNulAndAfterFortyBytes) {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(HostListText("Short\0hidden"), "Short");
    // Forty characters with the terminator at index 40, a text that must come through whole.
    char full[41];
    memset(full, 'x', 40);
    full[40] = 0;
    EXPECT_EQ(HostListText(full), std::string(40, 'x'));
}

}  // namespace
