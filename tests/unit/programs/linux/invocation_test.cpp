// The Linux program's command line, and how --list writes a description.
#include "programs/linux/commands.h"
#include "programs/linux/invocation.h"
#include "tests/support/host_text.h"

#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One row of the parser table: the arguments and what ParseCommandLine should make of them. An
// Invalid row is checked for mode and error only, so its name and dir stay null. In the other rows
// error is left null and not read, because the test demands an empty message there.
struct LineCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* label;
    // What follows the program name; Parsed puts argv[0] in front. Only pointers are kept, so the
    // text must outlive the tests, as literals and LongOperand do.
    std::vector<const char*> arguments;
    ProgramMode mode;
    // The value given to --install. Null expects a null pointer, not an empty string.
    const char* name;
    // The value given to --dir. Null means the option was absent, which differs from an empty
    // value: "--dir=" expects "".
    const char* dir;
    const char* error;  // for Invalid
};

// An argument far longer than any message buffer, and what is said of it.
const std::string LongOperand(5000, 'x');
// Must be defined before LineCases, which takes c_str() of both strings: objects of one file are
// initialized in the order they are written. The message is 15 + 5000 + 1 = 5016 characters, and
// the row wants every one of them.
const std::string LongOperandError = "extra operand '" + LongOperand + "'";

// Operands are complained of only once the options have been read: "foo --bar" reports the option,
// "extra --help" still gives help, and "foo --list" reports foo. Of several operands the first is
// named. Abbreviated options are reported by their full names, so "--list --d" speaks of '--dir'.
const LineCase LineCases[] = {
    {"Nothing", {}, ProgramMode::Interactive, nullptr, nullptr, nullptr},
    {"Help", {"--help"}, ProgramMode::Help, nullptr, nullptr, nullptr},
    {"Version", {"--version"}, ProgramMode::Version, nullptr, nullptr, nullptr},
    // --help and --version answer where they stand, as GNU programs do:
    // what follows is not read, what comes before is.
    {"FirstOfHelpAndVersion", {"--version", "--help"}, ProgramMode::Version, nullptr, nullptr, nullptr},
    {"HelpBeforeAMistake", {"--help", "--install"}, ProgramMode::Help, nullptr, nullptr, nullptr},
    {"AMistakeBeforeHelp", {"-x", "--help"}, ProgramMode::Invalid, nullptr, nullptr, "invalid option -- 'x'"},
    {"HelpWithAnOperand", {"extra", "--help"}, ProgramMode::Help, nullptr, nullptr, nullptr},
    {"List", {"--list"}, ProgramMode::List, nullptr, nullptr, nullptr},
    {"ListInADir", {"--list", "--dir", "/tmp/d"}, ProgramMode::List, nullptr, "/tmp/d", nullptr},
    {"DirFirst", {"--dir", "d", "--list"}, ProgramMode::List, nullptr, "d", nullptr},
    {"DirWithEquals", {"--dir=d e", "--list"}, ProgramMode::List, nullptr, "d e", nullptr},
    {"DirForTheScreen", {"--dir", "d"}, ProgramMode::Interactive, nullptr, "d", nullptr},
    {"DirLikeAnOption", {"--dir", "--list"}, ProgramMode::Interactive, nullptr, "--list", nullptr},
    {"EmptyDir", {"--dir="}, ProgramMode::Interactive, nullptr, "", nullptr},
    {"Install", {"--install", "dac16.com"}, ProgramMode::Install, "dac16.com", nullptr, nullptr},
    {"InstallWithEquals", {"--install=DAC16.COM", "--dir", "x"}, ProgramMode::Install, "DAC16.COM", "x", nullptr},
    {"InstallNameLikeAnOption", {"--install", "--list"}, ProgramMode::Install, "--list", nullptr, nullptr},
    // Any unambiguous start of a name is the option.
    {"Abbreviations", {"--l", "--di", "d"}, ProgramMode::List, nullptr, "d", nullptr},
    {"AbbreviatedInstall", {"--inst=a.com"}, ProgramMode::Install, "a.com", nullptr, nullptr},
    {"AbbreviatedHelp", {"--he"}, ProgramMode::Help, nullptr, nullptr, nullptr},
    {"AbbreviatedVersion", {"--v"}, ProgramMode::Version, nullptr, nullptr, nullptr},
    // "--" ends the options: what follows is an operand, however it looks.
    {"DashDashAlone", {"--"}, ProgramMode::Interactive, nullptr, nullptr, nullptr},
    {"DashDashAfterOptions", {"--list", "--"}, ProgramMode::List, nullptr, nullptr, nullptr},
    {"DashDashBeforeAnOption", {"--", "--list"}, ProgramMode::Invalid, nullptr, nullptr, "extra operand '--list'"},
    {"DashDashBeforeHelp", {"--", "--help"}, ProgramMode::Invalid, nullptr, nullptr, "extra operand '--help'"},
    {"Operand", {"foo"}, ProgramMode::Invalid, nullptr, nullptr, "extra operand 'foo'"},
    {"OperandAfterAList", {"--list", "foo", "bar"}, ProgramMode::Invalid, nullptr, nullptr, "extra operand 'foo'"},
    {"OperandBeforeOptions", {"foo", "--list"}, ProgramMode::Invalid, nullptr, nullptr, "extra operand 'foo'"},
    {"DosHelp", {"/?"}, ProgramMode::Invalid, nullptr, nullptr, "extra operand '/?'"},
    {"LoneDash", {"-"}, ProgramMode::Invalid, nullptr, nullptr, "extra operand '-'"},
    {"Unknown", {"--foo"}, ProgramMode::Invalid, nullptr, nullptr, "unrecognized option '--foo'"},
    // An argument is said whole, and in escape quoting where it holds
    // what does not print.
    {"LongOperand", {LongOperand.c_str()}, ProgramMode::Invalid, nullptr, nullptr, LongOperandError.c_str()},
    {"OperandWithANewline", {"a\nb"}, ProgramMode::Invalid, nullptr, nullptr, "extra operand 'a'$'\\n''b'"},
    {"UnknownWithEscapes", {"--x\x1b]2;T\a"}, ProgramMode::Invalid, nullptr, nullptr,
     "unrecognized option '--x'$'\\033'']2;T'$'\\a'"},
    {"ShortControl", {"-\x1b"}, ProgramMode::Invalid, nullptr, nullptr, "invalid option -- ''$'\\033'"},
    {"UnknownAfterAnOperand", {"foo", "--bar"}, ProgramMode::Invalid, nullptr, nullptr, "unrecognized option '--bar'"},
    {"UnknownWithValue", {"--list", "--foo=bar"}, ProgramMode::Invalid, nullptr, nullptr, "unrecognized option '--foo=bar'"},
    {"Lookalike", {"--listing"}, ProgramMode::Invalid, nullptr, nullptr, "unrecognized option '--listing'"},
    {"ShortOption", {"-l"}, ProgramMode::Invalid, nullptr, nullptr, "invalid option -- 'l'"},
    {"ValueNotTaken", {"--list=all"}, ProgramMode::Invalid, nullptr, nullptr, "option '--list' doesn't allow an argument"},
    {"InstallWithoutName", {"--install"}, ProgramMode::Invalid, nullptr, nullptr, "option '--install' requires an argument"},
    {"AbbreviationWithoutValue", {"--list", "--d"}, ProgramMode::Invalid, nullptr, nullptr, "option '--dir' requires an argument"},
    {"ListTwice", {"--list", "--list"}, ProgramMode::Invalid, nullptr, nullptr, "option '--list' given twice"},
    {"ListTwiceAbbreviated", {"--list", "--li"}, ProgramMode::Invalid, nullptr, nullptr, "option '--list' given twice"},
    {"InstallTwice", {"--install", "A.COM", "--install", "A.COM"}, ProgramMode::Invalid, nullptr, nullptr,
     "option '--install' given twice"},
    {"DirTwice", {"--dir", "a", "--list", "--dir=a"}, ProgramMode::Invalid, nullptr, nullptr, "option '--dir' given twice"},
    {"ListAndInstall", {"--list", "--install", "A.COM"}, ProgramMode::Invalid, nullptr, nullptr,
     "give only one of --list, --install and --query"},
    {"InstallAndList", {"--install", "A.COM", "--list"}, ProgramMode::Invalid, nullptr, nullptr,
     "give only one of --list, --install and --query"},
    // --query: which driver TOVREN.COM is, in the folder --dir names too.
    {"Query", {"--query"}, ProgramMode::Query, nullptr, nullptr, nullptr},
    {"QueryInADir", {"--dir", "d", "--query"}, ProgramMode::Query, nullptr, "d", nullptr},
    {"AbbreviatedQuery", {"--q", "--dir=d"}, ProgramMode::Query, nullptr, "d", nullptr},
    {"QueryTwice", {"--query", "--qu"}, ProgramMode::Invalid, nullptr, nullptr, "option '--query' given twice"},
    {"QueryWithValue", {"--query=TOVREN.COM"}, ProgramMode::Invalid, nullptr, nullptr,
     "option '--query' doesn't allow an argument"},
    {"QueryAndList", {"--query", "--list"}, ProgramMode::Invalid, nullptr, nullptr,
     "give only one of --list, --install and --query"},
    {"ListAndQuery", {"--list", "--query"}, ProgramMode::Invalid, nullptr, nullptr,
     "give only one of --list, --install and --query"},
    {"InstallAndQuery", {"--install", "A.COM", "--q"}, ProgramMode::Invalid, nullptr, nullptr,
     "give only one of --list, --install and --query"},
    {"QueryAndHelp", {"--query", "--help"}, ProgramMode::Help, nullptr, nullptr, nullptr},
    {"QueryWithAnOperand", {"--query", "TOVREN.COM"}, ProgramMode::Invalid, nullptr, nullptr,
     "extra operand 'TOVREN.COM'"},
};

// A command line read from its own copy of the arguments, which the names
// it gives point into.
struct Parsed {
    // Writable copies, since argv is an array of char* and getopt_long may reorder it; the table's
    // literals stay untouched.
    std::vector<std::string> storage;
    // Points into the strings of storage, so storage must not grow once this is filled: a
    // reallocation would leave the pointers dangling.
    std::vector<char*> argv;
    CommandLine line;

    // Builds argc and argv as main() would receive them, then parses at once. For {"--list"}
    // storage holds two strings, argv three pointers with the closing null, and argc is 2.
    explicit Parsed(const std::vector<const char*>& arguments) : storage{"/usr/bin/tovren-setup"} {
        for (const char* argument : arguments) storage.push_back(argument);
        // A second loop, because push_back in the first may move the strings. For an empty
        // argument &argument[0] is its terminator, so it still reads as "".
        for (std::string& argument : storage) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        line = ParseCommandLine(static_cast<int>(storage.size()), argv.data());
    }
};

class CommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTable, Parses) {
    const LineCase& c = GetParam();
    // Kept as a named object for the whole test: name and dir point into its storage.
    Parsed parsed(c.arguments);
    const CommandLine& line = parsed.line;
    // Compared as integers so that a mismatch prints two plain numbers.
    EXPECT_EQ(static_cast<int>(line.mode), static_cast<int>(c.mode));
    if (c.mode == ProgramMode::Invalid) {
        EXPECT_STREQ(line.error, c.error ? c.error : "");
        return;
    }
    // A reading that succeeds must leave an empty message, not a null pointer, which EXPECT_STREQ
    // would tell apart from "".
    EXPECT_STREQ(line.error, "");
    EXPECT_STREQ(line.name, c.name);
    EXPECT_STREQ(line.dir, c.dir);
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineTable, ::testing::ValuesIn(LineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             // The label names the test, as in
                             // Options/CommandLineTable.Parses/Help, so one row can be picked with
                             // a filter.
                             return std::string(info.param.label);
                         });

// getopt_long keeps its place between calls: each reading starts afresh,
// also after one that stopped in the middle of its arguments.
TEST(CommandLine, EachReadingStartsAfresh) {
    // The temporary Parsed lives until the comparison is done, so its pointers are still good. The
    // second --list ends this reading with --help still unread; the next one must report List all
    // the same.
    EXPECT_STREQ(Parsed({"--list", "--list", "--help"}).line.error, "option '--list' given twice");
    EXPECT_EQ(static_cast<int>(Parsed({"--list"}).line.mode), static_cast<int>(ProgramMode::List));
    // Stops inside a cluster of short options, with the y still pending. Were that place kept, the
    // empty command line below would not come out as Interactive.
    EXPECT_STREQ(Parsed({"-xy"}).line.error, "invalid option -- 'x'");
    EXPECT_EQ(static_cast<int>(Parsed({}).line.mode), static_cast<int>(ProgramMode::Interactive));
}

// The GNU form: the version line, the copyright line, a licence notice of a
// few lines; never the licence's whole text.
TEST(Version, NamesTheLicenceInAShortNotice) {
    std::string version = VersionText();
    std::vector<std::string> lines;
    // Each turn takes one line and steps past its newline: "a\nb\n" gives start 0, then 2, then 4,
    // which ends the loop.
    for (size_t start = 0, end; start < version.size(); start = end + 1) {
        end = version.find('\n', start);
        // Has to stop the test here: with end at npos, end + 1 wraps to 0 and the loop would begin
        // again without end.
        ASSERT_NE(end, std::string::npos) << "a last line without its newline";
        lines.push_back(version.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 5u) << version;
    EXPECT_EQ(lines[0].rfind("tovren-setup (TOVREN Setup) ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Copyright (c) 20", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "License MIT: <https://opensource.org/licenses/MIT>");
    EXPECT_EQ(lines[3], "This is free software: you are free to change and redistribute it.");
    EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
}

TEST(Usage, DocumentsEveryOption) {
    std::string usage = UsageText();
    // Options that take a value are looked for together with its placeholder, so dropping NAME or
    // DIR from either text fails too.
    for (const char* option : {"--list", "--install NAME", "--query", "--dir DIR", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
        EXPECT_NE(std::string(UsageLine()).find(option), std::string::npos) << option;
    }
    // The first newline must be the last character: the usage line is a single line and brings its
    // own line end.
    EXPECT_EQ(std::string(UsageLine()).find('\n'), strlen(UsageLine()) - 1);
}

// The drives are mapped by the host layer, which answers which folder it
// could not open; what Setup says about it is the program's.
TEST(StartFailure, NamesTheFolderThatCannotBeOpened) {
    EXPECT_STREQ(MapFailureText(HostStartFolderUnopened), "Setup cannot open the folder it was started in.\n");
    EXPECT_STREQ(MapFailureText(HostProgramFolderUnopened), "Setup cannot open the folder it was loaded from.\n");
    // Success has an empty text, not a null one.
    EXPECT_STREQ(MapFailureText(HostMapped), "");
}

// The locale is the process's: each test sets the one it needs.
class ListText : public ::testing::Test {
protected:
    // Runs also when an ASSERT ends a test early, so a UTF-8 locale does not leak into later tests
    // of the same process.
    void TearDown() override { setlocale(LC_CTYPE, "C"); }
};

TEST_F(ListText, Utf8ShowsTheGlyphs) {
    // Without this locale the glyphs could not be expected, so the test stops rather than compare
    // against the wrong form.
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // Control bytes come out as their code page 437 glyphs: 0x1B as an arrow, 0x0A as a circle. A
    // description thus cannot clear the terminal or break its line. The backslash stays single,
    // since nothing is escaped here.
    EXPECT_EQ(ListedDescription("Esc\x1b[2J \x01\x07\x08\x09\x0a\x7f \xc9\xcd\xbb \xe1 a\\b"),
              "Esc\u2190[2J \u263a\u2022\u25d8\u25cb\u25d9\u2302 \u2554\u2550\u2557 \u00df a\\b");
}

TEST_F(ListText, WithoutTheGlyphsBytesAreEscaped) {
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    // Each byte without a glyph becomes \x and two capital hex digits. The backslash is doubled so
    // that one in the description cannot be taken for the start of such an escape.
    EXPECT_EQ(ListedDescription("Esc\x1b[2J \x01 \xc9 a\\b"), "Esc\\x1B[2J \\x01 \\xC9 a\\\\b");
}

TEST_F(ListText, StopsAtTheFirstNulAndAfterFortyBytes) {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(ListedDescription("Short\0hidden"), "Short");
    // Forty characters and a terminator at index 40: a description that fills its whole length
    // must come out complete, with none of it cut off.
    char full[41];
    memset(full, 'x', 40);
    full[40] = 0;
    EXPECT_EQ(ListedDescription(full), std::string(40, 'x'));
}

}  // namespace
