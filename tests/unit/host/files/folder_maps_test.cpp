// DOS names over host names whatever their case, and the folders' name maps
// that the layer's own changes keep in step.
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

TEST_F(HostFiles, ExistingFileIsFoundWhateverItsCase) {
    MakeFile("tovren.com", "old driver");
    FileHandle reading = OpenReadHandle("TOVREN.COM");
    ASSERT_GE(reading, 0);
    EXPECT_EQ(ReadAll(reading), "old driver");
    EXPECT_EQ(CloseFileHandle(reading), 0);

    FileHandle writing = CreateWriteHandle("TOVREN.COM");
    ASSERT_GE(writing, 0);
    Write(writing, "new");
    EXPECT_EQ(CloseFileHandle(writing), 0);
    EXPECT_EQ(Contents("tovren.com"), "new");
    EXPECT_FALSE(Exists("TOVREN.COM"));
    EXPECT_EQ(HostPathOf("TOVREN.COM"), Host("tovren.com"));
}

TEST_F(HostFiles, NewFilesTakeTheUpperCaseName) {
    FileHandle handle = CreateWriteHandle("sub1.com");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_TRUE(Exists("SUB1.COM"));
    EXPECT_FALSE(Exists("sub1.com"));
}

TEST_F(HostFiles, TwoHostNamesForOneDosNameShowAsOne) {
    MakeFile("a.com", "lower");
    MakeFile("A.COM", "upper");
    EXPECT_EQ(SearchAll("*.COM"), std::vector<std::string>{"A.COM"});
    FileHandle handle = OpenReadHandle("a.com");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(ReadAll(handle), "upper");
    CloseFileHandle(handle);
}

TEST_F(HostFiles, InvisibleNamesCannotBeOpened) {
    MakeFile("long name.com", "x");
    MakeFile("toolongname.com", "x");
    EXPECT_LT(OpenReadHandle("long name.com"), 0);
    EXPECT_LT(OpenReadHandle("toolongname.com"), 0);
    EXPECT_LT(CreateWriteHandle("toolongname.com"), 0);
    EXPECT_EQ(Contents("toolongname.com"), "x");
}

// A name spelt in upper case is looked up as it is; a lookup of a name that
// has no upper-case spelling reads the folder once for every name of its
// stem (TOVREN.COM and TOVREN.$$$ share one), and the layer's own creates,
// renames and deletes keep what it read in step, in any case of letters.
TEST_F(HostFiles, TheNameMapFollowsTheLayersOwnChanges) {
    MakeFile("drv1.com", "one");
    MakeFile("Drv1.tmp", "tmp");
    MakeFile("DRV3.COM", "three");
    EXPECT_EQ(SearchAll("*.COM").size(), 2u);
    int reads = HostCallCount("opendir");
    struct Lookup {
        const char* name;
        const char* contents;  // null: no such file
        int folderReads;       // by this lookup
    };
    const Lookup lookups[] = {
        {"DRV3.COM", "three", 0}, {"Drv3.cOm", "three", 0}, {"drv1.com", "one", 1},
        {"DRV1.TMP", "tmp", 0},   {"DRV1.COM", "one", 0},   {"DRV1.EXE", nullptr, 0},
        {"NONE.COM", nullptr, 1},
    };
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(lookup.name);
        int before = HostCallCount("opendir");
        FileHandle handle = OpenReadHandle(lookup.name);
        EXPECT_EQ(handle >= 0, lookup.contents != nullptr);
        if (handle >= 0) {
            EXPECT_EQ(ReadAll(handle), lookup.contents);
            CloseFileHandle(handle);
        }
        EXPECT_EQ(HostCallCount("opendir") - before, lookup.folderReads);
    }
    reads = HostCallCount("opendir");

    FileHandle made = CreateNewHandle("drv1.new");
    ASSERT_GE(made, 0);
    EXPECT_EQ(CreateNewHandle("DRV1.NEW"), NameTaken);
    EXPECT_EQ(CloseFileHandle(made), 0);
    EXPECT_EQ(ReplaceFile("DRV1.NEW", "drv1.tmp"), 0);  // over Drv1.tmp
    EXPECT_TRUE(Exists("Drv1.tmp"));
    EXPECT_FALSE(Exists("DRV1.NEW"));
    EXPECT_EQ(Contents("Drv1.tmp"), "");
    EXPECT_EQ(DeleteFile("DRV1.COM"), 0);
    EXPECT_FALSE(Exists("drv1.com"));
    FileHandle again = CreateWriteHandle("drv1.com");  // a new file, in upper case
    ASSERT_GE(again, 0);
    EXPECT_EQ(CloseFileHandle(again), 0);
    EXPECT_TRUE(Exists("DRV1.COM"));
    EXPECT_EQ(OpenReadHandle("drv1.new"), -1);
    FileHandle renamed = OpenReadHandle("DRV1.TMP");
    ASSERT_GE(renamed, 0);
    CloseFileHandle(renamed);
    EXPECT_EQ(HostCallCount("opendir"), reads);
    std::vector<std::string> found = SearchAll("*.*");
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{"DRV1.COM", "DRV1.TMP", "DRV3.COM"}));
}

}  // namespace
