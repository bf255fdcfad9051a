// Drive mapping, DOS path resolution and current directories.
#include <string>

#include "tests/unit/host/host_fixture.h"

namespace {

// Maps host folders as DOS drives and checks what DOS then sees: the program's path in the
// environment block, the current directory of a drive, and the host path behind a DOS path. The
// start folder becomes C:, and the program's folder gets D: when it has no valid DOS path below
// C:. A new HostMapDrives call replaces the mapping before it, which lets one test try several
// layouts; tests that make no such call use the mapping in place when they begin.
std::string ProgramDirectory() {
    std::string path;
    for (uint16_t at = 0;; ++at) {
        // The program path is the last string of the block.
        if (EnvironmentByte(at) == 0 && EnvironmentByte(at + 1) == 0 && EnvironmentByte(at + 2) == 1) {
            // Two zeros end the block's strings and a count word of 1 follows, bytes 1 and 0, so
            // the path starts four bytes after the first zero.
            for (uint16_t c = at + 4; EnvironmentByte(c) != 0; ++c) path += static_cast<char>(EnvironmentByte(c));
            return path;
        }
        // Gives up past offset 2000, so a block without that sequence yields an empty path; the
        // 16-bit offset would otherwise wrap round and scan forever.
        if (at > 2000) return "";
    }
}

std::string CurrentOf(int drive) {
    char buffer[64];
    // Keeps a refused drive apart from one that stands in its root, whose directory text is empty.
    if (QueryDirectoryOf(drive, buffer) != 0) return "<none>";
    return buffer;
}

using DriveMapping = HostFolder;

struct MappingCase {
    const char* folders;     // created below the start folder
    const char* program;     // the program's folder, relative to the start folder
    const char* programDos;  // its DOS path in the environment
};

TEST_F(DriveMapping, ProgramFolderOnCOrD) {
    // Seven parts of 8 characters, "HH" and seven separators make 65 characters, two more than a
    // DOS directory may have.
    const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG/HH";
    // Names that fit 8.3 stay on C: whatever their case; one long or spaced name anywhere on the
    // way, or too long a path in all, moves the program to D:.
    const MappingCase cases[] = {
        {"", "", "C:\\SETUP.EXE"},
        {"sound", "sound", "C:\\SOUND\\SETUP.EXE"},
        {"sound/drv.v2", "sound/drv.v2", "C:\\SOUND\\DRV.V2\\SETUP.EXE"},
        {"long folder name", "long folder name", "D:\\SETUP.EXE"},
        {"sound/TooLongName", "sound/TooLongName", "D:\\SETUP.EXE"},
        {deep.c_str(), deep.c_str(), "D:\\SETUP.EXE"},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.program);
        // The quotes keep a folder name with spaces in one piece, and -p also accepts a folder
        // that is there already.
        ASSERT_EQ(system(("mkdir -p '" + root + "/" + c.folders + "'").c_str()), 0);
        std::string program = root + "/" + c.program + "/setup";
        HostMapDrives(root.c_str(), program.c_str());
        EXPECT_EQ(ProgramDirectory(), c.programDos);
        // Drive 2 is C:, which stays current even when the program itself is on D:.
        EXPECT_EQ(QueryDriveNumber(), 2);
        EXPECT_EQ(CurrentOf(3), "");
        std::string drive = c.programDos[0] == 'C' ? "C:\\" : "D:\\";
        // Drops the "C:\" in front, then the file name behind: "C:\SOUND\SETUP.EXE" leaves
        // "SOUND\", so the lookup below is also given a trailing backslash.
        std::string folder = std::string(c.programDos).substr(3);
        folder = folder.substr(0, folder.size() - std::string("SETUP.EXE").size());
        EXPECT_EQ(HostPathOf((drive + folder).c_str()), root + (c.program[0] ? "/" : "") + c.program);
        bool onD = c.programDos[0] == 'D';
        EXPECT_EQ(CurrentOf(4), onD ? "" : "<none>");
    }
}

TEST_F(DriveMapping, DirectoryJustWithinTheLimitStaysOnC) {
    // Six parts of 8 characters, one of 7 and "H" with their backslashes are
    // 63 characters, the most that fits in 47h's 64 bytes; one more part
    // does not.
    const std::string fits = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGG/H";
    // Makes the folder at the limit and the one below it in a single step, so that both mappings
    // find their folder.
    ASSERT_EQ(system(("mkdir -p '" + root + "/" + fits + "/I'").c_str()), 0);
    HostMapDrives(root.c_str(), (root + "/" + fits + "/setup").c_str());
    EXPECT_EQ(ProgramDirectory(), "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG\\H\\SETUP.EXE");
    // "\I" takes the directory from 63 to 65 characters.
    HostMapDrives(root.c_str(), (root + "/" + fits + "/I/setup").c_str());
    EXPECT_EQ(ProgramDirectory(), "D:\\SETUP.EXE");
}

TEST_F(DriveMapping, ProgramOutsideTheStartFolderIsD) {
    std::string start = Host("start");
    MakeDir("start");
    MakeDir("elsewhere");
    HostMapDrives(start.c_str(), Host("elsewhere/setup").c_str());
    EXPECT_EQ(ProgramDirectory(), "D:\\SETUP.EXE");
    EXPECT_EQ(HostPathOf("D:\\"), Host("elsewhere"));
    EXPECT_EQ(HostPathOf("C:\\"), start);
}

TEST_F(DriveMapping, UnknownDrives) {
    char buffer[64];
    EXPECT_EQ(QueryDirectoryOf(1, buffer), -1);   // A:
    EXPECT_EQ(QueryDirectoryOf(4, buffer), -1);   // D: not mapped here
    EXPECT_EQ(QueryDirectoryOf(27, buffer), -1);
    EXPECT_EQ(QueryDirectoryOf(3, buffer), 0);    // C:
    // SelectDrive counts from 0 for A:, while QueryDirectoryOf counts from 1 and takes 0 as the
    // current drive. Choosing an unmapped drive leaves C: current.
    SelectDrive(0);
    EXPECT_EQ(QueryDriveNumber(), 2);
    SelectDrive(25);
    EXPECT_EQ(QueryDriveNumber(), 2);
    EXPECT_EQ(HostPathOf("A:\\X"), "");
}

using PathResolution = HostFolder;

TEST_F(PathResolution, SwitchingDirectories) {
    MakeDir("sound");
    MakeDir("sound/sub");
    MakeFile("sound/file.txt", "x");
    struct Step {
        const char* path;
        int result;
        const char* current;  // of C: afterwards
    };
    // The steps build on each other: each path starts from the directory the step before left. A
    // refused switch must change nothing, so "..\..\.." from SOUND\SUB stays there instead of
    // stopping at the root.
    const Step steps[] = {
        {"SOUND", 0, "SOUND"},
        {"sub", 0, "SOUND\\SUB"},
        {"..", 0, "SOUND"},
        {".", 0, "SOUND"},
        {"\\", 0, ""},
        {"..", -1, ""},             // never above the root
        {"\\..", -1, ""},
        {"sound/sub", 0, "SOUND\\SUB"},
        {"..\\..\\..", -1, "SOUND\\SUB"},
        {"\\SOUND\\.\\SUB\\..", 0, "SOUND"},
        {"file.txt", -1, "SOUND"},  // not a directory
        {"nothere", -1, "SOUND"},
        {"", -1, "SOUND"},
        {"C:", -1, "SOUND"},
        {"C:\\", 0, ""},
        {"C:SOUND", 0, "SOUND"},
        {"C:SUB", 0, "SOUND\\SUB"},
        {"c:\\sound", 0, "SOUND"},
        {"long name", -1, "SOUND"},
        {"A:\\", -1, "SOUND"},
        {"*.COM", -1, "SOUND"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        EXPECT_EQ(SwitchDirectory(step.path), step.result);
        // Asked as the current drive and as C: by number, the answer must be the same, as no step
        // changes the drive.
        EXPECT_EQ(CurrentOf(0), step.current);
        EXPECT_EQ(CurrentOf(3), step.current);
    }
}

TEST_F(PathResolution, HostPathsOfDosPaths) {
    MakeDir("Sound");
    MakeDir("Sound/sub");
    ASSERT_EQ(SwitchDirectory("SOUND"), 0);
    struct Case {
        const char* dos;
        std::string host;
    };
    // Parts that exist keep their host spelling, and a last part that does not exist is given in
    // upper case. Climbing above the root or using a name with a space gives an empty path.
    const Case cases[] = {
        {"X.COM", Host("Sound/X.COM")},
        {"sub\\a.com", Host("Sound/sub/A.COM")},
        {"\\", root},
        {"\\sound", Host("Sound")},
        {"..\\Y", Host("Y")},
        {"C:SUB/Z", Host("Sound/sub/Z")},
        {"..\\..", ""},
        {"A\\B C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        EXPECT_EQ(HostPathOf(c.dos), c.host);
    }
}

TEST_F(PathResolution, EachDriveKeepsItsDirectory) {
    MakeDir("start");
    MakeDir("start/work");
    MakeDir("prog");
    MakeDir("prog/data");
    HostMapDrives(Host("start").c_str(), Host("prog/setup").c_str());
    EXPECT_EQ(SwitchDirectory("WORK"), 0);
    // A drive prefix changes that drive's directory, not the current drive.
    EXPECT_EQ(SwitchDirectory("D:DATA"), 0);
    EXPECT_EQ(QueryDriveNumber(), 2);
    EXPECT_EQ(CurrentOf(0), "WORK");
    EXPECT_EQ(CurrentOf(4), "DATA");
    // Drive 3 is D:, so an unprefixed path now starts from DATA.
    SelectDrive(3);
    EXPECT_EQ(QueryDriveNumber(), 3);
    EXPECT_EQ(CurrentOf(0), "DATA");
    EXPECT_EQ(HostPathOf("X"), Host("prog/data/X"));
    EXPECT_EQ(HostPathOf("C:X"), Host("start/work/X"));
    // Only the current drive, D:, goes back to its root; C: keeps WORK.
    SwitchToRootAtExit();
    EXPECT_EQ(CurrentOf(0), "");
    EXPECT_EQ(CurrentOf(3), "WORK");
}

TEST_F(PathResolution, DosLimitsHoldForLongHostFolders) {
    // However long the host path, DOS sees only its own short one.
    std::string longFolder = root;
    // The thirty names add 1010 characters to the host path, far beyond any DOS limit yet still
    // usable in one system call.
    for (int i = 0; i < 30; ++i) {
        longFolder += "/a-rather-long-host-folder-name-" + std::to_string(i);
        ASSERT_EQ(mkdir(longFolder.c_str(), 0755), 0);
    }
    HostMapDrives(longFolder.c_str(), (longFolder + "/setup").c_str());
    const char* parts[] = {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF", "GGGGGGG", "H"};
    for (const char* part : parts) {
        // The host path of a bare name lies in the current directory, so each part must be entered
        // before the next one is made.
        ASSERT_EQ(mkdir(HostPathOf(part).c_str(), 0755), 0);
        ASSERT_EQ(SwitchDirectory(part), 0) << part;
    }
    EXPECT_EQ(CurrentOf(0).size(), 63u);
    EXPECT_EQ(HostPathOf("X.COM").substr(0, longFolder.size()), longFolder);
    // The folder does exist on the host, so only the length of its DOS path can be the reason for
    // the refusal.
    ASSERT_EQ(mkdir(HostPathOf("I").c_str(), 0755), 0);
    EXPECT_EQ(SwitchDirectory("I"), -1);  // 65 characters: too long for DOS
    EXPECT_EQ(CurrentOf(0).size(), 63u);
}

// A folder whose path is longer than the system takes in one piece is held
// all the same, and nothing outside it is ever looked at.
TEST_F(PathResolution, FoldersBeyondPathMaxAreHeld) {
    std::string deep = root;
    const std::string part(200, 'x');
    int fd = open(root.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each turn adds 201 characters. The folders are made and opened relative to a descriptor,
    // because the full path soon becomes too long for a single call.
    while (deep.size() <= PATH_MAX + 200) {
        ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
        int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY);
        // Closed before the check, so that one descriptor at a time is held however deep the tree
        // goes.
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        deep += "/" + part;
    }
    // A driver and an old TOVREN.COM in the deep folder.
    int folder = openat(fd, ".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    int file = openat(folder, "DRV.COM", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(file, "deep driver", 11), 11);
    close(file);

    ASSERT_TRUE(HostMapDrives(deep.c_str(), (deep + "/setup").c_str()));
    EXPECT_EQ(ProgramDirectory(), "C:\\SETUP.EXE");
    MatchRecord record;
    ASSERT_EQ(SearchFirstMatch("*.COM", 0, &record), 0);
    EXPECT_STREQ(record.name, "DRV.COM");
    FileHandle handle = CreateNewHandle("NEW.BIN");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(ReplaceFile("NEW.BIN", "TOVREN.COM"), 0);
    struct stat info;
    // Looks through the folder's own descriptor, which shows that the replaced file landed in the
    // deep folder and not in some other one.
    EXPECT_EQ(fstatat(folder, "TOVREN.COM", &info, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));

    // The program in the deep folder, started above it: D: is the deep one.
    ASSERT_TRUE(HostMapDrives(root.c_str(), (deep + "/setup").c_str()));
    EXPECT_EQ(ProgramDirectory(), "D:\\SETUP.EXE");
    ASSERT_EQ(SearchFirstMatch("D:\\D*.COM", 0, &record), 0);
    EXPECT_STREQ(record.name, "DRV.COM");
    close(folder);
    close(fd);
    // Maps the short root again before the tree is removed, so that neither drive still stands for
    // the deep folder.
    HostMapDrives(root.c_str(), (root + "/SETUP.EXE").c_str());
    // The tree is too deep for the fixture's clean-up by path.
    ASSERT_EQ(system(("cd '" + root + "' && rm -rf " + part).c_str()), 0);
}

// A folder that cannot be opened is never replaced by another one.
TEST_F(DriveMapping, AFolderThatCannotBeOpenedMapsNothing) {
    MakeDir("start");
    EXPECT_FALSE(HostMapDrives(Host("gone").c_str(), Host("start/setup").c_str()));
    EXPECT_EQ(HostMapFailure(), HostStartFolderUnopened);
    // Even C: must be refused after a failed mapping, and before the buffer is touched, since
    // there is none here.
    EXPECT_EQ(QueryDirectoryOf(3, nullptr), -1);
    EXPECT_LT(OpenReadHandle("C:\\X"), 0);
    // The start folder is good this time, but a missing program folder still fails the whole
    // mapping; HostMapFailure tells the two apart.
    EXPECT_FALSE(HostMapDrives(Host("start").c_str(), Host("gone/setup").c_str()));
    EXPECT_EQ(HostMapFailure(), HostProgramFolderUnopened);
    EXPECT_FALSE(HostMapDrives(Host("start").c_str(), ""));
    MatchRecord record;
    EXPECT_NE(SearchFirstMatch("*.*", 0, &record), 0);
    // With nothing mapped, the environment holds no program path either.
    EXPECT_EQ(ProgramDirectory(), "");
}

}  // namespace
