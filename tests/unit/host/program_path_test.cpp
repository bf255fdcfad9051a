// The program's own path as DOS would record it: the path it was started
// by when that names the running program, else the program's real path.
#include <unistd.h>

#include "programs/linux/invocation.h"
#include "setup/routines.h"
#include "tests/unit/host/host_fixture.h"

namespace {

// A program file ("bin/prog", executable) standing in for /proc/self/exe,
// and a driver folder beside it.
class ProgramPath : public HostFolder {
protected:
    std::string self;
    char saved[PATH_MAX];

    void SetUp() override {
        HostFolder::SetUp();
        MakeDir("bin");
        MakeDir("sound");
        MakeFile("bin/prog", "\x7f" "ELF", 0755);
        self = Host("bin/prog");
        ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    }

    void TearDown() override {
        ASSERT_EQ(chdir(saved), 0);
        HostFolder::TearDown();
    }

    void Link(const std::string& target, const std::string& relative) {
        ASSERT_EQ(symlink(target.c_str(), Host(relative).c_str()), 0);
    }

    std::string Path(const char* argv0, const std::string& search) {
        return HostProgramPath(argv0, search.c_str(), self.c_str());
    }
};

TEST_F(ProgramPath, ALinkStartedByItsPathIsNotFollowed) {
    Link(self, "sound/prog");
    EXPECT_EQ(Path(Host("sound/prog").c_str(), ""), Host("sound/prog"));
}

TEST_F(ProgramPath, ARelativePathIsTakenFromTheCurrentFolder) {
    Link(self, "sound/prog");
    ASSERT_EQ(chdir(Host("sound").c_str()), 0);
    EXPECT_EQ(Path("./prog", ""), Host("sound") + "/./prog");
}

TEST_F(ProgramPath, ANameIsLookedUpThroughThePathAsTheShellDid) {
    // The first folder has no such file, the second a file of that name
    // that is not executable (the shell passes over it), the third the link.
    MakeDir("empty");
    MakeDir("plain");
    MakeFile("plain/prog", "data", 0644);
    Link(self, "sound/prog");
    std::string search = Host("empty") + ":" + Host("plain") + ":" + Host("sound") + ":" + Host("bin");
    EXPECT_EQ(Path("prog", search), Host("sound/prog"));
}

TEST_F(ProgramPath, AnEmptyPathEntryIsTheCurrentFolder) {
    Link(self, "sound/prog");
    ASSERT_EQ(chdir(Host("sound").c_str()), 0);
    EXPECT_EQ(Path("prog", Host("empty") + "::" + Host("bin")), Host("sound") + "/./prog");
}

TEST_F(ProgramPath, AHardLinkCountsAsTheProgram) {
    ASSERT_EQ(link(self.c_str(), Host("sound/prog").c_str()), 0);
    EXPECT_EQ(Path(Host("sound/prog").c_str(), ""), Host("sound/prog"));
}

// Whatever argv[0] says that is not the running program, the program's own
// real path holds.
struct OtherCase {
    const char* label;
    const char* argv0;  // "@" stands for the test folder
    const char* search;
};

const OtherCase OtherCases[] = {
    {"NoArgument", nullptr, ""},
    {"EmptyArgument", "", ""},
    {"AnotherFile", "@/sound/other", ""},
    {"AMissingFile", "@/sound/missing", ""},
    {"ANameNotOnThePath", "prog", "@/sound"},
    {"ANameWithoutAPath", "prog", nullptr},
    {"ANameOnThePathForAnotherFile", "other", "@/sound"},
    {"AFolder", "@/sound", ""},
};

class ProgramPathOther : public ProgramPath, public ::testing::WithParamInterface<OtherCase> {};

std::string Expand(const char* text, const std::string& root) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '@') out += root;
        else out += *c;
    }
    return out;
}

TEST_P(ProgramPathOther, GivesTheProgramsRealPath) {
    MakeFile("sound/other", "other", 0755);
    Link(self, "bin/alias");
    const OtherCase& c = GetParam();
    std::string argv0 = c.argv0 ? Expand(c.argv0, root) : "";
    std::string search = c.search ? Expand(c.search, root) : "";
    // The program itself reached through a link resolves to its real path.
    EXPECT_EQ(HostProgramPath(c.argv0 ? argv0.c_str() : nullptr, c.search ? search.c_str() : nullptr,
                              Host("bin/alias").c_str()),
              self);
}

INSTANTIATE_TEST_SUITE_P(Argv0, ProgramPathOther, ::testing::ValuesIn(OtherCases),
                         [](const ::testing::TestParamInfo<OtherCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(ProgramPath, NothingWhenTheProgramCannotBeFound) {
    EXPECT_EQ(HostProgramPath("prog", "", Host("bin/none").c_str()), "");
}

// The drive mapping takes the folder of that path as it stands.
TEST_F(ProgramPath, TheDriveMappingKeepsTheLinksFolder) {
    Link(self, "sound/prog");
    HostMapDrives(root.c_str(), Path(Host("sound/prog").c_str(), "").c_str());
    char directory[DirectoryBufferSize];
    QueryProgramDir(directory);
    EXPECT_STREQ(directory, "C:\\SOUND");
}

}  // namespace
