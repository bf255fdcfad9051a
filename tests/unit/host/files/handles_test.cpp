// File handles: raw reads, creates, writes, gathered writes and a full disk.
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

// Runs the DOS handle calls on real host files and checks the bytes, sizes and return values that
// come back. Host writes go through the hostSyscalls table, so a test can put its own function
// there or inject a fault, and must call HostClearFaults before the next stage. Files from
// CreateNewHandle hold small writes back until another call needs them on disk, which is why their
// errors show up later than the write that caused them.
TEST_F(HostFiles, HandlesReadRawBytes) {
    // The length is given because the text holds a NUL. Line ends, the 1Ah byte and the NUL must
    // all come through unchanged.
    std::string bytes("A\r\n\x1A\0Z", 6);
    MakeFile("RAW.BIN", bytes);
    FileHandle handle = OpenReadHandle("RAW.BIN");
    // DOS keeps handles 0 to 4 for its standard devices, so the first file gets 5 or more.
    ASSERT_GE(handle, 5);
    EXPECT_EQ(ReadAll(handle), bytes);
    uint8_t buffer[4];
    // Reading at the end of the file gives 0, while a closed handle gives -1.
    EXPECT_EQ(ReadHandle(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(ReadHandle(handle, buffer, sizeof buffer), -1);
    EXPECT_EQ(WriteHandle(handle, buffer, sizeof buffer), -1);
    EXPECT_EQ(CloseFileHandle(handle), -1);
}

TEST_F(HostFiles, CreateCutsAnExistingFile) {
    MakeFile("OUT.BIN", "a longer old content");
    FileHandle handle = CreateWriteHandle("OUT.BIN");
    ASSERT_GE(handle, 0);
    // Shorter than the old content, so any of it left behind would show.
    Write(handle, "new");
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(Contents("OUT.BIN"), "new");
}

TEST_F(HostFiles, ZeroByteWriteSetsTheEndAtThePosition) {
    FileHandle handle = CreateWriteHandle("OUT.BIN");
    ASSERT_GE(handle, 0);
    Write(handle, "0123456789");
    // Something else makes the file longer behind the handle's back.
    ASSERT_EQ(truncate(Host("OUT.BIN").c_str(), 25), 0);
    uint8_t none = 0;
    // The handle stands at 10, so the file is cut from 25 bytes back to 10.
    EXPECT_EQ(WriteHandle(handle, &none, 0), 0);
    struct stat info;
    ASSERT_EQ(stat(Host("OUT.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 10);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(Contents("OUT.BIN"), "0123456789");
}

int writesAllowed;
ssize_t WriteFourThenFull(int fd, const void* buffer, size_t count) {
    // With two calls allowed, a write of 10 bytes gets 4, then 4, then ENOSPC, which makes 8 in
    // all.
    if (writesAllowed-- <= 0) {
        errno = ENOSPC;
        return -1;
    }
    return write(fd, buffer, count < 4 ? count : 4);
}

TEST_F(HostFiles, FullDiskIsAShortWrite) {
    FileHandle handle = CreateWriteHandle("OUT.BIN");
    ASSERT_GE(handle, 0);
    writesAllowed = 2;
    hostSyscalls.write = WriteFourThenFull;
    uint8_t bytes[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    EXPECT_EQ(WriteHandle(handle, bytes, 10), 8);
    HostClearFaults();
    // An error other than a full disk must come back as -1 and not as a short count.
    HostInjectFault("write", 1, false, EBADF);
    EXPECT_EQ(WriteHandle(handle, bytes, 10), -1);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(Contents("OUT.BIN"), "abcdefgh");
}

// A file made new gathers its writes; whatever looks at the file, sets its
// stamp, flushes or closes it sees every byte written before.
TEST_F(HostFiles, GatheredWritesGoOutBeforeAnythingElse) {
    // Static, because the lambda put into the table below is a plain function pointer and cannot
    // capture a local.
    static int writes;
    writes = 0;
    struct Step {
        const char* label;
        bool (*use)(FileHandle handle);
    };
    const Step steps[] = {
        {"write of length 0", [](FileHandle h) { uint8_t none = 0; return WriteHandle(h, &none, 0) == 0; }},
        {"stamp", [](FileHandle h) { FileStamp s = {0, (1 << 5) | 1}; return SetFileStamp(h, &s) == 0; }},
        {"commit", [](FileHandle h) { return CommitFile(h) == 0; }},
        {"read stamp", [](FileHandle h) { FileStamp s; return GetFileStamp(h, &s) == 0; }},
        {"version", [](FileHandle h) { FileVersion v; return GetFileVersion(h, &v) == 0 && v.size == 10; }},
        {"close", [](FileHandle h) { return CloseFileHandle(h) == 0; }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        HostClearFaults();
        // Counts each host write and passes it on to the real call, so the file's contents can be
        // checked as well.
        hostSyscalls.write = [](int fd, const void* buffer, size_t count) {
            ++writes;
            return hostRealSyscalls.write(fd, buffer, count);
        };
        writes = 0;
        FileHandle handle = CreateNewHandle("OUT.BIN");
        ASSERT_GE(handle, 0);
        Write(handle, "01234");
        Write(handle, "56789");
        // Both writes were reported as complete, yet the host has had no call and the file is
        // still empty.
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(Contents("OUT.BIN"), "");
        EXPECT_TRUE(step.use(handle));
        // The two pieces of five bytes go out together in one call.
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(Contents("OUT.BIN"), "0123456789");
        // The row that closes the handle itself gets here a second time; the refusal is of no
        // interest.
        CloseFileHandle(handle);
        HostClearFaults();
        // CreateNewHandle refuses a name that is taken, so the file must go before the next row.
        ASSERT_EQ(DeleteFile("OUT.BIN"), 0);
    }
}

// A full disk at the gathered write shows where the core looks: as a failed
// write of length 0, a failed stamp, flush or close.
TEST_F(HostFiles, AFullDiskShowsAtTheGatheredWrite) {
    const char* labels[] = {"write of length 0", "stamp", "commit", "close"};
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(labels[step]);
        HostClearFaults();
        FileHandle handle = CreateNewHandle("OUT.BIN");
        ASSERT_GE(handle, 0);
        Write(handle, "0123456789");
        // The fault can come after the write, as the ten bytes have not yet reached the host.
        HostInjectFault("write", 1, true, ENOSPC);
        uint8_t none = 0;
        FileStamp stamp = {0, (1 << 5) | 1};
        // The last row makes no call here and takes -1 as given; its real check is the close
        // below.
        int result = step == 0 ? WriteHandle(handle, &none, 0)
                   : step == 1 ? SetFileStamp(handle, &stamp)
                   : step == 2 ? CommitFile(handle)
                               : -1;
        EXPECT_EQ(result, -1);
        // The lost bytes are reported at the close too, even when an earlier call has already
        // failed.
        EXPECT_EQ(CloseFileHandle(handle), -1);
        HostClearFaults();
        ASSERT_EQ(DeleteFile("OUT.BIN"), 0);
    }
    // A piece of 1 MiB that does not fit is a short write at once.
    FileHandle handle = CreateNewHandle("OUT.BIN");
    ASSERT_GE(handle, 0);
    std::vector<uint8_t> block(65024, 'x');
    HostInjectFault("write", 1, true, ENOSPC);
    int32_t last = 0;
    // Sixteen blocks of 65,024 make 1,040,384 bytes, just under 1 MiB (1,048,576). The seventeenth
    // passes it, so the gathered bytes go out, meet the full disk and the write returns 0.
    for (int i = 0; i < 17 && last >= 0; ++i) {
        last = WriteHandle(handle, block.data(), static_cast<uint16_t>(block.size()));
        if (last != 65024) break;
    }
    EXPECT_EQ(last, 0);
    // Once the gathered bytes have failed, even a small write is refused, and so is the close.
    EXPECT_EQ(WriteHandle(handle, block.data(), 10), -1);
    EXPECT_EQ(CloseFileHandle(handle), -1);
}

}  // namespace
