// Installing a driver: path splitting, the time-preserving copy observed
// through the host's system-call table, and faults at every call.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <algorithm>
#include <map>
#include <random>

#include "install/copy.h"
#include "platform/services.h"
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

// The copy's temporary files left in the folder (any TOVREN.$xx).
std::vector<std::string> TemporaryFilesIn(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        std::string name = entry.path().filename().string();
        if (name.size() == 10 && name.compare(0, 8, "TOVREN.$") == 0) names.push_back(name);
    }
    return names;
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
        HostResetForTests();
        HostMapDrives(folder.path().c_str(), (folder / "SETUP").c_str());
    }
    void TearDown() override {
        HostResetForTests();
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
    std::vector<std::string> TemporaryFiles() { return TemporaryFilesIn(folder.path()); }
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

const size_t GatheredPiece = 1 << 20;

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
        {GatheredPiece - 1, {}},
        {GatheredPiece, {}},
        {GatheredPiece + 1, {}},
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
        }
        // The writes reach the host gathered: whole pieces of 1 MiB at
        // offsets that are multiples of it, and the rest at the end.
        std::vector<size_t> gathered;
        for (size_t at = 0; at < c.size; at += GatheredPiece)
            gathered.push_back(std::min(GatheredPiece, c.size - at));
        EXPECT_EQ(gathered, log.writes);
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
    const int errors[] = {EACCES, EIO, ENOSPC};
    int faultsHit = 0;
    for (const char* call = HostNextSyscall(nullptr); call != nullptr; call = HostNextSyscall(call)) {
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
                EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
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

// Whatever lies under the temporary names already is somebody else's: it
// is never opened, followed, cut, renamed or removed, and the copy takes
// the next free name.
TEST_F(CopyTest, FilesUnderTheTemporaryNamesAreLeftAlone) {
    MakeSource("NEW.COM", "new driver");
    WriteFile(folder / "victim.txt", "a file outside the copy");
    WriteFile(folder / "TOVREN.$$$", "the user's own file");
    ASSERT_EQ(0, symlink((folder / "victim.txt").c_str(), (folder / "tovren.$01").c_str()));
    ASSERT_EQ(0, link((folder / "victim.txt").c_str(), (folder / "TOVREN.$02").c_str()));
    ASSERT_EQ(0, mkdir((folder / "TOVREN.$03").c_str(), 0755));
    ASSERT_EQ(0, mkfifo((folder / "TOVREN.$04").c_str(), 0644));
    std::vector<std::string> seen;
    EXPECT_EQ(0, CopyOneFile("NEW.COM", "TOVREN.COM"));
    ExpectInstalledCopyOf("NEW.COM");
    EXPECT_EQ("a file outside the copy", ReadFile(folder / "victim.txt"));
    EXPECT_EQ("the user's own file", ReadFile(folder / "TOVREN.$$$"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "tovren.$01"));
    EXPECT_EQ("a file outside the copy", ReadFile(folder / "TOVREN.$02"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "TOVREN.$03"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "TOVREN.$04"));
    EXPECT_FALSE(Exists(folder / "TOVREN.$05"));

    // With every name taken the copy fails and changes nothing.
    for (int i = 5; i <= 15; ++i) {
        char name[16];
        snprintf(name, sizeof name, "TOVREN.$%02d", i);
        WriteFile(folder / name, name);
    }
    MakeSource("NEWER.COM", "newer driver");
    EXPECT_EQ(-1, CopyOneFile("NEWER.COM", "TOVREN.COM"));
    ExpectInstalledCopyOf("NEW.COM");
    EXPECT_EQ("TOVREN.$15", ReadFile(folder / "TOVREN.$15"));
}

// A source that changes while it is copied is not the driver chosen: the
// copy fails, the old driver stays, no temporary file is left.
TEST_F(CopyTest, ASourceChangedDuringTheCopyFailsIt) {
    struct Change {
        const char* label;
        void (*apply)(const std::string& path);
    };
    static std::string sourcePath;
    static void (*change)(const std::string&) = nullptr;
    static int reads = 0;
    const Change changes[] = {
        {"truncated", [](const std::string& path) { ASSERT_EQ(0, truncate(path.c_str(), 1000)); }},
        {"grown", [](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << "more";
         }},
        {"rewritten in place", [](const std::string& path) {
             struct stat before;
             ASSERT_EQ(0, stat(path.c_str(), &before));
             int fd = open(path.c_str(), O_WRONLY);
             ASSERT_EQ(1, pwrite(fd, "X", 1, 100000));
             close(fd);
             // Its date put back as it was: still a different file.
             struct timespec times[2] = {before.st_atim, before.st_mtim};
             utimensat(AT_FDCWD, path.c_str(), times, 0);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.label);
        HostClearFaults();
        MakeSource("SOURCE.COM", RandomBytes(200000));
        WriteFile(folder / "TOVREN.COM", "old driver");
        sourcePath = folder / "SOURCE.COM";
        change = c.apply;
        reads = 0;
        hostSyscalls.read = [](int fd, void* buffer, size_t count) {
            ssize_t got = hostRealSyscalls.read(fd, buffer, count);
            if (++reads == 1) change(sourcePath);
            return got;
        };
        EXPECT_EQ(-1, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
        HostClearFaults();
        EXPECT_GT(reads, 1);
        EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
    }
}

// The copy is flushed to the disk before it takes the destination's place,
// and the folder after.
TEST_F(CopyTest, TheCopyIsOnTheDiskBeforeItIsPutInPlace) {
    static std::vector<std::string>* order;
    std::vector<std::string> calls;
    order = &calls;
    MakeSource("NEW.COM", RandomBytes(70000));
    hostSyscalls.fsync = [](int fd) {
        struct stat info;
        fstat(fd, &info);
        order->push_back(S_ISDIR(info.st_mode) ? "fsync folder" : "fsync file");
        return hostRealSyscalls.fsync(fd);
    };
    hostSyscalls.rename = [](int a, const char* from, int b, const char* to) {
        order->push_back(std::string("rename ") + from + " " + to);
        return hostRealSyscalls.rename(a, from, b, to);
    };
    hostSyscalls.close = [](int fd) {
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 70000)
            order->push_back("close copy");
        return hostRealSyscalls.close(fd);
    };
    EXPECT_EQ(0, CopyOneFile("NEW.COM", "TOVREN.COM"));
    HostClearFaults();
    ExpectInstalledCopyOf("NEW.COM");
    const std::vector<std::string> expected = {"fsync file", "close copy", "close copy",
                                               "rename TOVREN.$$$ TOVREN.COM", "fsync folder"};
    // The source (the same size) is closed first, then the copy.
    EXPECT_EQ(expected, calls);
}

// The copy keeps its source's instant in the hour that occurs twice when
// daylight-saving time ends, whichever of the two it is.
TEST_F(CopyTest, TheStampHoldsInTheRepeatedHour) {
    struct Zone {
        bool had;
        std::string saved;
        explicit Zone(const char* zone) : had(getenv("TZ") != nullptr), saved(had ? getenv("TZ") : "") {
            setenv("TZ", zone, 1);
            tzset();
        }
        ~Zone() {
            if (had) setenv("TZ", saved.c_str(), 1);
            else unsetenv("TZ");
            tzset();
        }
    } zone("Europe/Berlin");
    // 2021-10-31 02:30:10 local time, first in summer time (00:30:10 UTC),
    // then in standard time (01:30:10 UTC); and a plain hour for contrast.
    const time_t instants[] = {1635640210, 1635643810, 1635640210 - 86400};
    struct tm first;
    struct tm second;
    localtime_r(&instants[0], &first);
    localtime_r(&instants[1], &second);
    ASSERT_TRUE(first.tm_isdst > 0 && second.tm_isdst == 0 && first.tm_hour == 2 && second.tm_hour == 2)
        << "the time zone Europe/Berlin (tzdata) is needed";
    for (time_t when : instants) {
        SCOPED_TRACE(when);
        WriteFile(folder / "SOURCE.COM", "a driver");
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, (folder / "SOURCE.COM").c_str(), times, 0));
        EXPECT_EQ(0, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
        EXPECT_EQ(when, ModificationTime("TOVREN.COM"));
    }
}

// The disk fills up at each of the gathered writes in turn, or takes only
// part of one: the copy fails and the old driver stays.
TEST_F(CopyTest, AFullDiskEndsTheCopyAndKeepsTheOldDriver) {
    MakeSource("BIG.COM", RandomBytes(3 * GatheredPiece + 7));
    for (int nth = 1; nth <= 4; ++nth) {
        for (bool partly : {false, true}) {
            SCOPED_TRACE(std::to_string(nth) + (partly ? " partly" : ""));
            HostClearFaults();
            WriteFile(folder / "TOVREN.COM", "old driver");
            static int writes;
            static int failAt;
            writes = 0;
            failAt = nth;
            if (partly) {
                // The host takes half of the piece, then says the disk is full.
                hostSyscalls.write = [](int fd, const void* buffer, size_t count) -> ssize_t {
                    if (++writes < failAt) return hostRealSyscalls.write(fd, buffer, count);
                    if (writes == failAt && count > 1) return hostRealSyscalls.write(fd, buffer, count / 2);
                    errno = ENOSPC;
                    return -1;
                };
            } else {
                HostInjectFault("write", nth, true, ENOSPC);
            }
            EXPECT_EQ(0, CopyMatching("BIG.COM", "TOVREN.COM"));
            HostClearFaults();
            EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
            EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
        }
    }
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
