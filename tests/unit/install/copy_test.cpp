// Installing a driver: path splitting, the time-preserving copy observed
// through the host's system-call table, and faults at every call.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <random>

#include "install/copy.h"
#include "platform/dos.h"
#include "tests/unit/support.h"

using namespace testsupport;

namespace {

struct SplitCase {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
    bool hasDrive, hasDirectory, hasName, hasExtension, hasWildcards;
};

TEST(SplitPath, Cases) {
    const SplitCase cases[] = {
        {"TOVREN.COM", "", "", "TOVREN", ".COM", false, false, true, true, false},
        {"C:\\SOUND\\*.COM", "C:", "\\SOUND\\", "*", ".COM", true, true, true, true, true},
        {"   A:FILE", "A:", "", "FILE", "", true, false, true, false, false},
        {"DIR/SUB/NAME.", "", "DIR/SUB/", "NAME", ".", false, true, true, true, false},
        {"..", "", "..", "", "", false, true, false, false, false},
        {"C:\\GAMES\\..", "C:", "\\GAMES\\..", "", "", true, true, false, false, false},
        {"LONGFILENAME.TEXT", "", "", "LONGFILE", ".TEX", false, false, true, true, false},
        {".COM", "", "", "", ".COM", false, false, false, true, false},
        {"C:", "C:", "", "", "", true, false, false, false, false},
        {"A?.C*", "", "", "A?", ".C*", false, false, true, true, true},
        {"A.B.C", "", "", "A.B", ".C", false, false, true, true, false},
        {"\\", "", "\\", "", "", false, true, false, false, false},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.path);
        PathParts parts;
        SplitPath(c.path, &parts);
        EXPECT_STREQ(c.drive, parts.drive);
        EXPECT_STREQ(c.directory, parts.directory);
        EXPECT_STREQ(c.name, parts.name);
        EXPECT_STREQ(c.extension, parts.extension);
        EXPECT_EQ(c.hasDrive, parts.hasDrive);
        EXPECT_EQ(c.hasDirectory, parts.hasDirectory);
        EXPECT_EQ(c.hasName, parts.hasName);
        EXPECT_EQ(c.hasExtension, parts.hasExtension);
        EXPECT_EQ(c.hasWildcards, parts.hasWildcards);
    }
}

TEST(SplitPath, ADirectoryIsCutTo65Characters) {
    std::string path = "\\" + std::string(70, 'D') + "\\NAME.EXT";
    PathParts parts;
    SplitPath(path.c_str(), &parts);
    EXPECT_EQ(("\\" + std::string(64, 'D')), std::string(parts.directory));
    EXPECT_STREQ("NAME", parts.name);
}

// The calls the copy makes, recorded through the system-call table.
struct CallLog {
    std::vector<size_t> readRequests;
    std::vector<ssize_t> readResults;
    std::vector<size_t> writes;
    int truncations = 0;
};
CallLog* callLog;

ssize_t LoggedRead(int fd, void* buffer, size_t count) {
    ssize_t result = hostRealSyscalls.read(fd, buffer, count);
    callLog->readRequests.push_back(count);
    callLog->readResults.push_back(result);
    return result;
}
ssize_t LoggedWrite(int fd, const void* buffer, size_t count) {
    callLog->writes.push_back(count);
    return hostRealSyscalls.write(fd, buffer, count);
}
int LoggedTruncate(int fd, off_t length) {
    ++callLog->truncations;
    return hostRealSyscalls.ftruncate(fd, length);
}

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        HookInterrupt(CriticalErrorVector, nullptr);
        HostClearFaults();
        HostSetHeapBudget(-1);
        HostMapDrives(folder.path().c_str(), (folder / "SETUP").c_str());
    }
    void TearDown() override {
        HostClearFaults();
        callLog = nullptr;
    }

    // A source with a fixed, even-second modification time.
    void MakeSource(const std::string& name, const std::string& bytes) {
        WriteFile(folder / name, bytes);
        struct tm when = {};
        when.tm_year = 101;
        when.tm_mon = 1;
        when.tm_mday = 3;
        when.tm_hour = 4;
        when.tm_min = 5;
        when.tm_sec = 6;
        when.tm_isdst = -1;
        struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
        utimensat(AT_FDCWD, (folder / name).c_str(), times, 0);
    }
    time_t ModificationTime(const std::string& name) {
        struct stat info;
        EXPECT_EQ(0, stat((folder / name).c_str(), &info));
        return info.st_mtime;
    }
    void ExpectInstalledCopyOf(const std::string& source) {
        EXPECT_EQ(ReadFile(folder / source), ReadFile(folder / "TOVREN.COM"));
        EXPECT_EQ(ModificationTime(source), ModificationTime("TOVREN.COM"));
    }

    TempFolder folder;
};

std::string RandomBytes(size_t size) {
    std::mt19937 generator(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(generator());
    return bytes;
}

struct SizeCase {
    size_t size;
    std::vector<ssize_t> reads;  // what each read delivered
};

TEST_F(CopyTest, CopiesByteForByteInBlocksWithTheStamp) {
    const SizeCase cases[] = {
        {0, {0}},
        {1, {1, 0}},
        {65024, {65024, 0}},
        {65025, {65024, 1, 0}},
        {3 * 1024 * 1024 + 7, {}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        std::filesystem::remove(folder / "TOVREN.COM");
        MakeSource("SOURCE.COM", RandomBytes(c.size));
        CallLog log;
        callLog = &log;
        hostSyscalls.read = LoggedRead;
        hostSyscalls.write = LoggedWrite;
        hostSyscalls.ftruncate = LoggedTruncate;
        EXPECT_EQ(0, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
        HostClearFaults();
        ExpectInstalledCopyOf("SOURCE.COM");
        for (size_t request : log.readRequests) EXPECT_EQ(CopyBlockSize, request);
        if (!c.reads.empty()) {
            EXPECT_EQ(c.reads, log.readResults);
            std::vector<size_t> dataWrites;
            for (ssize_t r : c.reads) {
                if (r > 0) dataWrites.push_back(static_cast<size_t>(r));
            }
            EXPECT_EQ(dataWrites, log.writes);
        }
        EXPECT_EQ(0, log.readResults.back());
        // The closing write of length 0 sets the end of the file.
        EXPECT_EQ(1, log.truncations);
    }
}

TEST_F(CopyTest, AReadOnlySourceIsCopiedToAnOrdinaryFile) {
    MakeSource("RO.COM", "read-only driver");
    chmod((folder / "RO.COM").c_str(), 0444);
    EXPECT_EQ(0, CopyOneFile("RO.COM", "TOVREN.COM"));
    ExpectInstalledCopyOf("RO.COM");
    struct stat info;
    stat((folder / "TOVREN.COM").c_str(), &info);
    EXPECT_TRUE(info.st_mode & S_IWUSR);
}

TEST_F(CopyTest, AReadOnlyDestinationIsRefusedAndUntouched) {
    MakeSource("NEW.COM", "new driver");
    WriteFile(folder / "TOVREN.COM", "old driver");
    chmod((folder / "TOVREN.COM").c_str(), 0444);
    EXPECT_EQ(-1, CopyOneFile("NEW.COM", "TOVREN.COM"));
    EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
    EXPECT_FALSE(Exists(folder / "TOVREN.$$$"));
}

// A link is replaced as a link; its target is never written through.
TEST_F(CopyTest, ASymbolicLinkDestinationIsReplacedNotFollowed) {
    MakeSource("NEW.COM", "new driver");
    WriteFile(folder / "target.bin", "somebody else's file");
    std::filesystem::create_symlink(folder / "target.bin", folder / "TOVREN.COM");
    EXPECT_EQ(0, CopyOneFile("NEW.COM", "TOVREN.COM"));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "TOVREN.COM"));
    ExpectInstalledCopyOf("NEW.COM");
    EXPECT_EQ("somebody else's file", ReadFile(folder / "target.bin"));
}

TEST_F(CopyTest, AMissingSourceCopiesNothing) {
    WriteFile(folder / "TOVREN.COM", "old driver");
    EXPECT_EQ(-1, CopyOneFile("MISSING.COM", "TOVREN.COM"));
    EXPECT_EQ(0, CopyMatching("MISSING.COM", "TOVREN.COM"));
    EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
}

// Every call of a copy failing in turn, once: the copy either completes or
// leaves the old driver exactly as it was, and never a temporary file.
TEST_F(CopyTest, AFaultAtAnyCallNeverLosesTheOldDriver) {
    const std::string source = RandomBytes(70000);
    const char* calls[] = {"open", "close", "read", "write", "lseek", "ftruncate", "fstat",
                           "stat", "lstat", "futimens", "rename", "unlink", "opendir", "readdir"};
    const int errors[] = {EACCES, EIO, ENOSPC};
    int faultsHit = 0;
    for (const char* call : calls) {
        for (int error : errors) {
            for (int nth = 1; nth < 50; ++nth) {
                SCOPED_TRACE(std::string(call) + " #" + std::to_string(nth) + " errno " + std::to_string(error));
                HostClearFaults();
                std::filesystem::remove(folder / "TOVREN.COM");
                MakeSource("SOURCE.COM", source);
                WriteFile(folder / "TOVREN.COM", "old driver");
                HostInjectFault(call, nth, false, error);
                int copied = CopyMatching("SOURCE.COM", "TOVREN.COM");
                bool hit = HostCallCount(call) >= nth;
                HostClearFaults();
                EXPECT_FALSE(Exists(folder / "TOVREN.$$$"));
                if (copied == 1) {
                    ExpectInstalledCopyOf("SOURCE.COM");
                } else {
                    EXPECT_EQ(0, copied);
                    EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
                }
                if (!hit) break;
                ++faultsHit;
            }
        }
    }
    EXPECT_GT(faultsHit, 20);
}

TEST_F(CopyTest, AFullDiskEndsTheCopyAndKeepsTheOldDriver) {
    MakeSource("BIG.COM", RandomBytes(200000));
    WriteFile(folder / "TOVREN.COM", "old driver");
    HostInjectFault("write", 2, true, ENOSPC);
    EXPECT_EQ(0, CopyMatching("BIG.COM", "TOVREN.COM"));
    HostClearFaults();
    EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
    EXPECT_FALSE(Exists(folder / "TOVREN.$$$"));
}

TEST_F(CopyTest, NoMemoryForTheBufferCopiesNothing) {
    MakeSource("NEW.COM", "new driver");
    HostSetHeapBudget(1000);
    EXPECT_EQ(0, CopyMatching("NEW.COM", "TOVREN.COM"));
    HostSetHeapBudget(-1);
    EXPECT_FALSE(Exists(folder / "TOVREN.COM"));
    EXPECT_FALSE(Exists(folder / "TOVREN.$$$"));
}

// Every match is copied onto the one destination, in search order.
TEST_F(CopyTest, APatternCopiesEveryMatchInSearchOrder) {
    for (const char* name : {"A1.COM", "A2.COM", "A3.COM"}) MakeSource(name, std::string("driver ") + name);
    MakeSource("B1.COM", "not matched");
    std::vector<std::string> order;
    MatchRecord match;
    for (int found = SearchFirstMatch("A?.COM", 0, &match); found == 0; found = SearchNextMatch(&match))
        order.push_back(match.name);
    ASSERT_EQ(3u, order.size());
    EXPECT_EQ(3, CopyMatching("A?.COM", "TOVREN.COM"));
    ExpectInstalledCopyOf(order.back());
}

TEST_F(CopyTest, SourceDirectoryAndDestinationParts) {
    std::filesystem::create_directory(folder / "SUB");
    MakeSource("SUB/X.COM", "from the sub-folder");
    EXPECT_EQ(1, CopyMatching("SUB\\X.COM", "  LONGDESTNAME.COM"));
    EXPECT_EQ("from the sub-folder", ReadFile(folder / "LONGDEST.COM"));
    EXPECT_EQ(1, CopyMatching("C:\\SUB\\*.COM", "SUB\\NOEXT"));
    EXPECT_EQ("from the sub-folder", ReadFile(folder / "SUB/NOEXT"));
    // A destination without a name names no file: nothing is made.
    EXPECT_EQ(0, CopyMatching("SUB\\X.COM", "SUB\\"));
    EXPECT_EQ(0, CopyMatching("SUB\\X.COM", ".COM"));
}

}  // namespace
