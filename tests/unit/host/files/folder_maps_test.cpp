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

// The folder is read once into its name map; the layer's own creates,
// renames and deletes keep the map in step, in any case of letters.
TEST_F(HostFiles, TheNameMapFollowsTheLayersOwnChanges) {
    MakeFile("drv1.com", "one");
    MakeFile("Drv2.Com", "two");
    MakeFile("DRV3.COM", "three");
    EXPECT_EQ(SearchAll("*.COM").size(), 3u);
    int reads = HostCallCount("opendir");
    // Lookups of every name, in every case, read the folder no more.
    for (const char* name : {"DRV1.COM", "drv2.com", "Drv3.cOm", "NONE.COM"}) {
        FileHandle handle = OpenReadHandle(name);
        if (handle >= 0) CloseFileHandle(handle);
    }
    EXPECT_EQ(HostCallCount("opendir"), reads);

    FileHandle made = CreateNewHandle("new.tmp");
    ASSERT_GE(made, 0);
    EXPECT_EQ(CreateNewHandle("NEW.TMP"), NameTaken);
    EXPECT_EQ(CloseFileHandle(made), 0);
    EXPECT_EQ(ReplaceFile("NEW.TMP", "drv2.com"), 0);   // over Drv2.Com
    EXPECT_TRUE(Exists("Drv2.Com"));
    EXPECT_FALSE(Exists("NEW.TMP"));
    EXPECT_EQ(Contents("Drv2.Com"), "");
    EXPECT_EQ(DeleteFile("DRV1.COM"), 0);
    EXPECT_FALSE(Exists("drv1.com"));
    FileHandle again = CreateWriteHandle("drv1.com");  // a new file, in upper case
    ASSERT_GE(again, 0);
    EXPECT_EQ(CloseFileHandle(again), 0);
    EXPECT_TRUE(Exists("DRV1.COM"));
    EXPECT_EQ(OpenReadHandle("new.tmp"), -1);
    FileHandle renamed = OpenReadHandle("DRV2.COM");
    ASSERT_GE(renamed, 0);
    CloseFileHandle(renamed);
    EXPECT_EQ(HostCallCount("opendir"), reads);
    std::vector<std::string> found = SearchAll("*.*");
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{"DRV1.COM", "DRV2.COM", "DRV3.COM"}));
}

}  // namespace
