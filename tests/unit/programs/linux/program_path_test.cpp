// The program's own path as DOS would record it: the path it was started
// by when that names the running program, the current folder for a bare
// command name, else the program's real path.
#include <unistd.h>

#include "programs/linux/program_path.h"
#include "setup/routines.h"
#include "tests/support/host_text.h"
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

    std::string Path(const char* argv0) { return FindProgramPath(argv0, self.c_str()); }
};

TEST_F(ProgramPath, ALinkStartedByItsPathIsNotFollowed) {
    Link(self, "sound/prog");
    EXPECT_EQ(Path(Host("sound/prog").c_str()), Host("sound/prog"));
}

TEST_F(ProgramPath, ARelativePathIsTakenFromTheCurrentFolder) {
    Link(self, "sound/prog");
    ASSERT_EQ(chdir(Host("sound").c_str()), 0);
    EXPECT_EQ(Path("./prog"), Host("sound") + "/./prog");
}

// A bare name was found through PATH; where PATH found it does not count,
// whether the current folder holds the program, a link to it, another file
// of that name or nothing.
TEST_F(ProgramPath, ABareNameStandsInTheCurrentFolder) {
    MakeDir("game");
    MakeFile("game/other", "data", 0755);
    Link(self, "sound/prog");
    for (const char* folder : {"game", "sound", "bin"}) {
        ASSERT_EQ(chdir(Host(folder).c_str()), 0);
        for (const char* name : {"prog", "other", "missing"})
            EXPECT_EQ(Path(name), Host(folder) + "/" + name) << folder << " " << name;
    }
}

// With no path to give for the current folder (removed here), the bare
// name is kept as it is: its folder is still the current one, ".".
TEST_F(ProgramPath, ABareNameInACurrentFolderWithoutAPath) {
    MakeDir("gone");
    ASSERT_EQ(chdir(Host("gone").c_str()), 0);
    ASSERT_EQ(rmdir(Host("gone").c_str()), 0);
    EXPECT_EQ(Path("prog"), "prog");
}

TEST_F(ProgramPath, AHardLinkCountsAsTheProgram) {
    ASSERT_EQ(link(self.c_str(), Host("sound/prog").c_str()), 0);
    EXPECT_EQ(Path(Host("sound/prog").c_str()), Host("sound/prog"));
}

// Whatever argv[0] says that is not the running program, the program's own
// real path holds.
struct OtherCase {
    const char* label;
    const char* argv0;  // "@" stands for the test folder
};

const OtherCase OtherCases[] = {
    {"NoArgument", nullptr},
    {"EmptyArgument", ""},
    {"AnotherFile", "@/sound/other"},
    {"AMissingFile", "@/sound/missing"},
    {"AFolder", "@/sound"},
    {"ARelativePathToAnotherFile", "sound/other"},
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
    ASSERT_EQ(chdir(root.c_str()), 0);
    // The program itself reached through a link resolves to its real path.
    EXPECT_EQ(FindProgramPath(c.argv0 ? argv0.c_str() : nullptr, Host("bin/alias").c_str()), self);
}

INSTANTIATE_TEST_SUITE_P(Argv0, ProgramPathOther, ::testing::ValuesIn(OtherCases),
                         [](const ::testing::TestParamInfo<OtherCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(ProgramPath, NothingWhenTheProgramCannotBeFound) {
    EXPECT_EQ(FindProgramPath(Host("sound/prog").c_str(), Host("bin/none").c_str()), "");
}

// The drive mapping takes the folder of that path as it stands.
TEST_F(ProgramPath, TheDriveMappingKeepsTheLinksFolder) {
    Link(self, "sound/prog");
    HostMapDrives(root.c_str(), Path(Host("sound/prog").c_str()).c_str());
    char directory[DirectoryBufferSize];
    QueryProgramDir(directory);
    EXPECT_STREQ(directory, "C:\\SOUND");
}

// Run by a bare name in the start folder, the program's folder is C:'s
// root, also where the current folder has no path any more.
TEST_F(ProgramPath, TheDriveMappingOfABareNameIsTheStartFolder) {
    MakeDir("gone");
    for (const char* folder : {"sound", "gone"}) {
        ASSERT_EQ(chdir(Host(folder).c_str()), 0);
        if (std::string(folder) == "gone") {
            ASSERT_EQ(rmdir(Host("gone").c_str()), 0);
        }
        ASSERT_TRUE(HostMapDrives(".", Path("prog").c_str())) << folder;
        char directory[DirectoryBufferSize];
        QueryProgramDir(directory);
        EXPECT_STREQ(directory, "C:") << folder;
    }
}

}  // namespace
