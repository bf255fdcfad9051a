// What DOS does to a file by its name: read-only files, attributes,
// deleting and replacing.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/host/files/file_helpers.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using HostFiles = HostFolder;

TEST_F(HostFiles, ReadOnlyHoldsEvenForRoot) {
    // The suite runs as root, for whom the kernel ignores the mode bits.
    MakeFile("R.COM", "keep", 0444);
    MakeFile("NEW.TMP", "new");
    MakeDir("SUB");
    EXPECT_LT(CreateWriteHandle("R.COM"), 0);
    EXPECT_EQ(DeleteFile("R.COM"), -1);
    // On POSIX a rename needs leave to write the folder, not the target file, so the target's own
    // mode has to be looked at before renaming. The second replace is refused because its target
    // is a directory.
    EXPECT_EQ(ReplaceFile("NEW.TMP", "R.COM"), -1);
    EXPECT_EQ(ReplaceFile("NEW.TMP", "SUB"), -1);
    EXPECT_EQ(Contents("R.COM"), "keep");
    // A refused replace leaves the source where it was, as well as the target.
    EXPECT_EQ(Contents("NEW.TMP"), "new");

    FileHandle reading = OpenReadHandle("R.COM");
    ASSERT_GE(reading, 0);  // a read-only file is read all the same
    EXPECT_EQ(ReadAll(reading), "keep");
    CloseFileHandle(reading);
}

TEST_F(HostFiles, Attributes) {
    MakeFile("W.COM", "x");
    MakeFile("R.COM", "x", 0444);
    MakeFile("U.COM", "x", 0044);  // no owner write bit: read-only to DOS
    MakeDir("sub");
    ASSERT_EQ(mkfifo(Host("F.COM").c_str(), 0644), 0);
    struct Case {
        const char* name;
        int attributes;
    };
    // Lookups ignore case both ways: "r.com" finds R.COM and "SUB" finds sub. The FIFO exists on
    // the host, yet gets the same -1 as a name that is absent.
    const Case cases[] = {
        {"W.COM", AttributeArchive},
        {"r.com", AttributeArchive | AttributeReadOnly},
        {"U.COM", AttributeArchive | AttributeReadOnly},
        {"SUB", AttributeDirectory},
        {"C:\\", AttributeDirectory},
        {"F.COM", -1},
        {"NONE.COM", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GetFileAttributes(c.name), c.attributes) << c.name;
}

TEST_F(HostFiles, ReplaceRenamesInOneStep) {
    MakeFile("tovren.com", "old");
    MakeFile("NEW.TMP", "new");
    EXPECT_EQ(ReplaceFile("NEW.TMP", "TOVREN.COM"), 0);
    EXPECT_EQ(Contents("tovren.com"), "new");
    // The target keeps the host's spelling, tovren.com; a TOVREN.COM made beside it would leave
    // two spellings of one DOS name.
    EXPECT_FALSE(Exists("TOVREN.COM"));
    EXPECT_FALSE(Exists("NEW.TMP"));

    MakeFile("NEXT.TMP", "fresh");
    EXPECT_EQ(ReplaceFile("next.tmp", "ABSENT.COM"), 0);
    EXPECT_EQ(Contents("ABSENT.COM"), "fresh");
    // A missing source must fail without harm to the target, so ABSENT.COM keeps its text.
    EXPECT_EQ(ReplaceFile("GONE.TMP", "ABSENT.COM"), -1);
    EXPECT_EQ(Contents("ABSENT.COM"), "fresh");
}

TEST_F(HostFiles, ReplaceOverALinkReplacesTheLink) {
    MakeFile("elsewhere.bin", "not to be touched");
    ASSERT_EQ(symlink("elsewhere.bin", Host("TOVREN.COM").c_str()), 0);
    MakeFile("NEW.TMP", "driver");
    EXPECT_EQ(ReplaceFile("NEW.TMP", "TOVREN.COM"), 0);
    struct stat info;
    // lstat looks at the name itself; stat would follow a link left in place and report a regular
    // file too.
    ASSERT_EQ(lstat(Host("TOVREN.COM").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(Contents("TOVREN.COM"), "driver");
    EXPECT_EQ(Contents("elsewhere.bin"), "not to be touched");
}

TEST_F(HostFiles, DeleteRemovesOrdinaryFilesOnly) {
    MakeFile("del.com", "x");
    MakeDir("DIR.COM");
    EXPECT_EQ(DeleteFile("DEL.COM"), 0);
    EXPECT_FALSE(Exists("del.com"));
    EXPECT_EQ(DeleteFile("DEL.COM"), -1);
    // DIR.COM has the form of a file's name, so the refusal rests on its being a directory.
    EXPECT_EQ(DeleteFile("DIR.COM"), -1);
    EXPECT_TRUE(Exists("DIR.COM"));
}

}  // namespace
