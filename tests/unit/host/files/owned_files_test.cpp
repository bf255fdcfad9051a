// The ledger of the files the run made: the unfinished ones removed.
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

TEST_F(HostFiles, UnfinishedFilesAreRemovedOnRequest) {
    MakeFile("OLD.BIN", "old");
    FileHandle done = CreateWriteHandle("DONE.BIN");
    // Creating over OLD.BIN cuts its old contents, so it counts as unfinished like a new file and
    // is removed too, not restored.
    FileHandle cut = CreateWriteHandle("OLD.BIN");
    FileHandle half = CreateWriteHandle("HALF.BIN");
    FileHandle reading = OpenReadHandle("DONE.BIN");
    ASSERT_GE(done, 0);
    ASSERT_GE(cut, 0);
    ASSERT_GE(half, 0);
    ASSERT_GE(reading, 0);
    // Closing the write handle is what finishes DONE.BIN; the read handle still open on it does
    // not make it unfinished.
    EXPECT_EQ(CloseFileHandle(done), 0);
    HostRemoveUnfinishedFiles();
    EXPECT_TRUE(Exists("DONE.BIN"));
    EXPECT_FALSE(Exists("HALF.BIN"));
    EXPECT_FALSE(Exists("OLD.BIN"));
}

}  // namespace
