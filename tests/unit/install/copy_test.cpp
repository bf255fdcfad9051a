// Installing a driver: path splitting, the time-preserving copy observed
// through the host's system-call table, and faults at every call.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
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
        HostCaptureStdErr(&errors);
    }
    void TearDown() override {
        HostResetForTests();
        callLog = nullptr;
    }
    // The line a failure writes on standard error about a file of the
    // folder (or the folder itself, for "").
    std::string Reason(const std::string& name, const std::string& reason) {
        std::string real = std::filesystem::canonical(folder.path()).string();
        return "tovren-setup: " + (name.empty() ? real : real + "/" + name) + ": " + reason + "\n";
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
    std::string errors;  // what went to standard error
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

// The copy by reads and writes alone, as where the file system offers no
// way of its own: neither of those calls is made.
TEST_F(CopyTest, CopiesByteForByteInBlocksWithTheStamp) {
    HostCopyByReadAndWrite(true);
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
        EXPECT_EQ(0, HostCallCount("ficlone") + HostCallCount("copy_file_range"));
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
        // The closing write of length 0 finds the end where it is.
        EXPECT_EQ(0, log.truncations);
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
    EXPECT_EQ(Reason("TOVREN.COM", "read-only, left as it is"), errors);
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
    EXPECT_EQ(Reason("MISSING.COM", strerror(ENOENT)) + Reason("MISSING.COM", strerror(ENOENT)), errors);
}

// Every call of a copy failing in turn, once: the copy either completes or
// leaves the old driver exactly as it was, and never a temporary file.
TEST_F(CopyTest, AFaultAtAnyCallNeverLosesTheOldDriver) {
    const std::string source = RandomBytes(70000);
    const int codes[] = {EACCES, EIO, ENOSPC};
    int faultsHit = 0;
    for (const char* call = HostNextSyscall(nullptr); call != nullptr; call = HostNextSyscall(call)) {
        for (int error : codes) {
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
    EXPECT_EQ("", errors);
    EXPECT_EQ(-1, CopyOneFile("NEWER.COM", "TOVREN.COM"));
    ExpectInstalledCopyOf("NEW.COM");
    EXPECT_EQ("TOVREN.$15", ReadFile(folder / "TOVREN.$15"));
    EXPECT_EQ(Reason("TOVREN.$$$ ... TOVREN.$15", "every name for the temporary copy is taken"), errors);
}

// What may happen to a source while it is copied: each leaves a file that
// is no longer the driver chosen.
struct SourceChange {
    const char* label;
    void (*apply)(const std::string& path);
};
const SourceChange SourceChanges[] = {
    {"truncated", [](const std::string& path) { ASSERT_EQ(0, truncate(path.c_str(), 1000)); }},
    {"grown", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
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

// A source that changes while it is copied is not the driver chosen: the
// copy fails, the old driver stays, no temporary file is left.
// Changed between two of the copy's reads (the copy by reads and writes;
// the file system's way has the same check, below).
TEST_F(CopyTest, ASourceChangedDuringTheCopyFailsIt) {
    HostCopyByReadAndWrite(true);
    static std::string sourcePath;
    static void (*change)(const std::string&) = nullptr;
    static int reads = 0;
    for (const SourceChange& c : SourceChanges) {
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
        errors.clear();
        EXPECT_EQ(-1, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
        HostClearFaults();
        EXPECT_EQ(Reason("SOURCE.COM", "changed while it was copied"), errors);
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
    // The source (the same size) is closed first, then the copy; once the
    // copy is in place, it is flushed again under its new name through the
    // descriptor kept from its close, then the folder.
    const std::vector<std::string> expected = {"fsync file", "close copy", "close copy",
                                               "rename TOVREN.$$$ TOVREN.COM", "fsync file",
                                               "close copy", "fsync folder"};
    EXPECT_EQ(expected, calls);
}

// The copy keeps its source's instant in the hour that occurs twice when
// daylight-saving time ends, whichever of the two it is.
TEST_F(CopyTest, TheStampHoldsInTheRepeatedHour) {
    const char* zones = getenv("TZDIR") ? getenv("TZDIR") : "/usr/share/zoneinfo";
    if (access((std::string(zones) + "/Europe/Berlin").c_str(), R_OK) != 0)
        GTEST_SKIP() << "missing tool: the time zone Europe/Berlin (Debian package tzdata; "
                        "scripts/install-deps installs it)";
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
// A full disk met by the copy's writes (the copy by reads and writes).
TEST_F(CopyTest, AFullDiskEndsTheCopyAndKeepsTheOldDriver) {
    HostCopyByReadAndWrite(true);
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
            errors.clear();
            EXPECT_EQ(0, CopyMatching("BIG.COM", "TOVREN.COM"));
            HostClearFaults();
            EXPECT_EQ(Reason("TOVREN.$$$", strerror(ENOSPC)), errors);
            EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
            EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
        }
    }
}

// ------------------------------------------- the file system's own way
// Before it reads and writes, the copy asks the file system to share the
// source's blocks (FICLONE), else to copy inside the kernel
// (copy_file_range, until it reports the end).  These tests bend those two
// calls through the table: each says which of them it exercises and where
// the reads and writes take over.

// What the two calls did in a copy, and how copy_file_range is bent: it
// moves at most `piece` bytes a call, and from its call number `failAt` on
// (0: never) it fails with `error`, or, with `change`, changes the source
// first and goes on.
struct KernelCopy {
    int ficloneCalls = 0;
    int ficloneDone = 0;
    int rangeCalls = 0;
    uint64_t rangeBytes = 0;
    size_t piece = 0;  // 0: as asked
    int failAt = 0;
    int error = 0;
    void (*change)(const std::string& path) = nullptr;
    std::string source;
};
KernelCopy* kernelCopy;

int WatchedClone(int to, int from) {
    ++kernelCopy->ficloneCalls;
    int result = hostRealSyscalls.ficlone(to, from);
    if (result == 0) ++kernelCopy->ficloneDone;
    return result;
}

ssize_t BentCopyRange(int to, int from, size_t count) {
    KernelCopy& k = *kernelCopy;
    int call = ++k.rangeCalls;
    if (k.failAt != 0 && call >= k.failAt) {
        if (k.change == nullptr) {
            errno = k.error;
            return -1;
        }
        if (call == k.failAt) k.change(k.source);
    }
    if (k.piece != 0 && count > k.piece) count = k.piece;
    ssize_t done = hostRealSyscalls.copy_file_range(to, from, count);
    if (done > 0) k.rangeBytes += static_cast<uint64_t>(done);
    return done;
}

// The table bent for one copy: FICLONE declined with `cloneError` (0: the
// real call), copy_file_range as `k` says, reads counted.
void BendKernelCopy(KernelCopy* k, int cloneError, CallLog* log) {
    kernelCopy = k;
    callLog = log;
    if (cloneError != 0)
        HostInjectFault("ficlone", 1, true, cloneError);
    else
        hostSyscalls.ficlone = WatchedClone;
    hostSyscalls.copy_file_range = BentCopyRange;
    hostSyscalls.read = LoggedRead;
}

// The bytes the copy's reads delivered.
uint64_t BytesRead(const CallLog& log) {
    uint64_t total = 0;
    for (ssize_t got : log.readResults)
        if (got > 0) total += static_cast<uint64_t>(got);
    return total;
}

// Where the file system takes the whole copy, the copy reads nothing but
// the end of the source, writes nothing itself, and is exact with its stamp.
TEST_F(CopyTest, TheFileSystemTakesTheWholeCopyWhereItCan) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{65025}, 3 * GatheredPiece + 7}) {
        SCOPED_TRACE(size);
        MakeSource("SOURCE.COM", RandomBytes(size));
        WriteFile(folder / "TOVREN.COM", "old driver");
        KernelCopy k;
        CallLog log;
        BendKernelCopy(&k, 0, &log);
        hostSyscalls.write = LoggedWrite;
        EXPECT_EQ(0, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
        HostClearFaults();
        ExpectInstalledCopyOf("SOURCE.COM");
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
        EXPECT_EQ(1, k.ficloneCalls);
        // Shared blocks, or a copy inside the kernel.
        if (k.ficloneDone == 0) {
            EXPECT_EQ(size, k.rangeBytes);
        }
        EXPECT_EQ(0u, BytesRead(log));
        EXPECT_EQ(std::vector<size_t>{}, log.writes);
    }
}

// Each failure that says the way is not offered for these files, met by
// FICLONE, or by copy_file_range before its first byte or midway: the
// next way takes over from the offset reached, and the copy is exact.
TEST_F(CopyTest, AWayTheFileSystemDoesNotOfferHandsOverFromTheOffsetReached) {
    const size_t size = 3 * GatheredPiece + 7;
    const size_t piece = GatheredPiece + 12345;  // midway: after one piece
    const int errors[] = {EXDEV, EOPNOTSUPP, EINVAL, ENOSYS, EPERM, ENOTTY, EBADF};
    struct Where {
        const char* label;
        int failAt;  // the copy_file_range call that fails (0: FICLONE alone fails)
        uint64_t reached;
    };
    const Where wheres[] = {
        {"FICLONE declined, copy_file_range takes the copy", 0, 0},
        {"copy_file_range declined before the first byte", 1, 0},
        {"copy_file_range declined midway", 2, piece},
    };
    MakeSource("SOURCE.COM", RandomBytes(size));
    for (int error : errors) {
        for (const Where& where : wheres) {
            SCOPED_TRACE(std::string(strerror(error)) + ": " + where.label);
            WriteFile(folder / "TOVREN.COM", "old driver");
            KernelCopy k;
            k.piece = piece;
            k.failAt = where.failAt;
            k.error = error;
            CallLog log;
            BendKernelCopy(&k, where.failAt == 0 ? error : EOPNOTSUPP, &log);
            EXPECT_EQ(0, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
            HostClearFaults();
            ExpectInstalledCopyOf("SOURCE.COM");
            EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
            if (where.failAt == 0) {
                EXPECT_EQ(size, k.rangeBytes);
                EXPECT_EQ(0u, BytesRead(log));
            } else {
                EXPECT_EQ(where.reached, k.rangeBytes);
                EXPECT_EQ(size - where.reached, BytesRead(log));
            }
        }
    }
}

// copy_file_range may move fewer bytes than asked: it is called until it
// reports the end.
TEST_F(CopyTest, ShortResultsOfTheKernelCopyAreFollowedToTheEnd) {
    const size_t size = 2 * GatheredPiece + 3;
    MakeSource("SOURCE.COM", RandomBytes(size));
    KernelCopy k;
    k.piece = 4097;
    CallLog log;
    BendKernelCopy(&k, EOPNOTSUPP, &log);
    EXPECT_EQ(0, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
    HostClearFaults();
    ExpectInstalledCopyOf("SOURCE.COM");
    EXPECT_EQ(size, k.rangeBytes);
    EXPECT_EQ(static_cast<int>((size + 4096) / 4097) + 1, k.rangeCalls);
    EXPECT_EQ(0u, BytesRead(log));
}

// A full disk and the file-size limit fail the copy in the file system's
// way as in a write; a disk error there raises the dialog, whose retry
// repeats the call and whose fail answer fails the copy.  A failed copy
// keeps the old driver and leaves no temporary file.
TEST_F(CopyTest, FailuresInTheFileSystemsWayMeanWhatTheyMeanInAWrite) {
    const size_t size = 3 * GatheredPiece + 7;
    MakeSource("SOURCE.COM", RandomBytes(size));
    static uint8_t answer;
    static int dialogs;
    struct Case {
        const char* label;
        int cloneError;  // FICLONE fails with it (EOPNOTSUPP: declined)
        int failAt;      // then copy_file_range from this call (0: never)
        int error;
        uint8_t answer;  // the dialog's answer (0: no dialog expected)
        bool copied;
    };
    const Case cases[] = {
        {"FICLONE: disk full", ENOSPC, 0, 0, 0, false},
        {"FICLONE: size limit", EFBIG, 0, 0, 0, false},
        {"copy_file_range, before the first byte: disk full", EOPNOTSUPP, 1, ENOSPC, 0, false},
        {"copy_file_range, midway: disk full", EOPNOTSUPP, 2, ENOSPC, 0, false},
        {"copy_file_range, before the first byte: size limit", EOPNOTSUPP, 1, EFBIG, 0, false},
        {"copy_file_range, midway: size limit", EOPNOTSUPP, 2, EFBIG, 0, false},
        {"copy_file_range, midway: disk error, fail", EOPNOTSUPP, 2, EIO, AnswerFail, false},
        {"copy_file_range, midway: disk error, retry", EOPNOTSUPP, 2, EIO, AnswerRetry, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(folder / "TOVREN.COM", "old driver");
        answer = c.answer;
        dialogs = 0;
        HookInterrupt(CriticalErrorVector, [] {
            ++dialogs;
            hostCriticalAnswer = answer;
            // A retry finds the disk well again.
            if (answer == AnswerRetry) kernelCopy->failAt = 0;
        });
        KernelCopy k;
        k.piece = GatheredPiece;
        k.failAt = c.failAt;
        k.error = c.error;
        CallLog log;
        BendKernelCopy(&k, c.cloneError, &log);
        EXPECT_EQ(c.copied ? 0 : -1, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
        HostClearFaults();
        HookInterrupt(CriticalErrorVector, nullptr);
        EXPECT_EQ(c.answer != 0 ? 1 : 0, dialogs);
        if (c.copied) {
            ExpectInstalledCopyOf("SOURCE.COM");
            EXPECT_EQ(0u, BytesRead(log));
        } else {
            EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
        }
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
    }
}

// The source changed while the kernel copies it (cut, grown, or rewritten
// with its date put back) fails the copy as it does between two reads.
TEST_F(CopyTest, ASourceChangedDuringTheKernelCopyFailsIt) {
    for (const SourceChange& c : SourceChanges) {
        SCOPED_TRACE(c.label);
        MakeSource("SOURCE.COM", RandomBytes(200000));
        WriteFile(folder / "TOVREN.COM", "old driver");
        KernelCopy k;
        k.piece = 65536;
        k.failAt = 2;
        k.change = c.apply;
        k.source = folder / "SOURCE.COM";
        CallLog log;
        BendKernelCopy(&k, EOPNOTSUPP, &log);
        EXPECT_EQ(-1, CopyOneFile("SOURCE.COM", "TOVREN.COM"));
        HostClearFaults();
        EXPECT_GE(k.rangeCalls, 2);  // the change came midway
        EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
    }
}

// The copy ends with a write of length 0, which sets the end of the file
// where its bytes end: on the copy just written that is where the end
// already is, so no call is made for it (FAT through FUSE refuses such a
// call, and every install would fail).
TEST_F(CopyTest, TheEndOfTheCopyIsNotSetAgain) {
    for (size_t size : {size_t(0), size_t(70000), GatheredPiece, 2 * GatheredPiece + 5}) {
        SCOPED_TRACE(size);
        HostClearFaults();
        MakeSource("NEW.COM", RandomBytes(size));
        WriteFile(folder / "TOVREN.COM", "old driver");
        hostSyscalls.ftruncate = [](int, off_t) {
            errno = EPERM;
            return -1;
        };
        EXPECT_EQ(0, CopyOneFile("NEW.COM", "TOVREN.COM"));
        EXPECT_EQ(0, HostCallCount("ftruncate"));
        HostClearFaults();
        ExpectInstalledCopyOf("NEW.COM");
        EXPECT_EQ("", errors);
    }
}

// The write of length 0 sends out what is gathered: a failure there fails
// the copy, which leaves nothing behind (the copy by reads and writes).
TEST_F(CopyTest, AFaultAtTheClosingWriteFailsTheCopy) {
    HostCopyByReadAndWrite(true);
    for (int error : {ENOSPC, EFBIG, EACCES}) {
        SCOPED_TRACE(error);
        HostClearFaults();
        MakeSource("NEW.COM", RandomBytes(70000));
        WriteFile(folder / "TOVREN.COM", "old driver");
        HostInjectFault("write", 1, false, error);  // the gathered 70000 bytes go out here
        errors.clear();
        EXPECT_EQ(-1, CopyOneFile("NEW.COM", "TOVREN.COM"));
        EXPECT_EQ(Reason("TOVREN.$$$", strerror(error)), errors);
        EXPECT_EQ(1, HostCallCount("write"));
        HostClearFaults();
        EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
    }
}

// Once the copy has been renamed into place the driver is installed: a
// folder that cannot be opened or flushed afterwards changes nothing about
// that, and raises no disk-error dialog.
TEST_F(CopyTest, AFolderThatCannotBeFlushedAfterTheRenameLeavesTheInstall) {
    static int dialogs;
    static int folderError;
    HookInterrupt(CriticalErrorVector, [] {
        ++dialogs;
        hostCriticalAnswer = AnswerTerminate;
    });
    struct Case {
        const char* label;
        bool atOpen;
        int error;
    };
    const Case cases[] = {
        {"fsync EIO", false, EIO}, {"fsync EROFS", false, EROFS}, {"fsync EINVAL", false, EINVAL},
        {"open EIO", true, EIO},   {"open EACCES", true, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HostClearFaults();
        dialogs = 0;
        folderError = c.error;
        MakeSource("NEW.COM", RandomBytes(70000));
        WriteFile(folder / "TOVREN.COM", "old driver");
        if (c.atOpen) {
            hostSyscalls.openfolder = [](int at, const char* path, int flags) {
                if (strcmp(path, ".") == 0 && !(flags & O_PATH)) {
                    errno = folderError;
                    return -1;
                }
                return hostRealSyscalls.openfolder(at, path, flags);
            };
        } else {
            hostSyscalls.fsync = [](int fd) {
                struct stat info;
                if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
                    errno = folderError;
                    return -1;
                }
                return hostRealSyscalls.fsync(fd);
            };
        }
        int result = -2;
        errors.clear();
        EXPECT_EQ(-1, RunUntilEnd([&] { result = CopyOneFile("NEW.COM", "TOVREN.COM"); }));
        HostClearFaults();
        EXPECT_EQ(0, result);
        EXPECT_EQ(0, dialogs);
        EXPECT_EQ(Reason("", std::string("TOVREN.COM is in place, but the folder could not be flushed "
                                         "to the disk: ") + strerror(c.error)),
                  errors);
        ExpectInstalledCopyOf("NEW.COM");
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
    }
    HookInterrupt(CriticalErrorVector, nullptr);
}

// After the rename the copy is looked at through the descriptor kept from
// its close: a file system that gives a renamed file the time of the
// rename has the stamp set again, and the file is flushed.  A failure of
// any of that is only a warning, as for the folder: the driver is in place.
TEST_F(CopyTest, TheRenamedCopyKeepsItsDateAndIsFlushed) {
    static int dialogs;
    static bool renamed;
    static int fault;  // 1: fstat, 2: futimens, 3: fsync, after the rename
    static int faultError;
    static int flushesAfter;
    HookInterrupt(CriticalErrorVector, [] {
        ++dialogs;
        hostCriticalAnswer = AnswerTerminate;
    });
    struct Case {
        const char* label;
        bool resetsDate;  // the rename gives the file the time of the rename
        int fault;
        int error;
        const char* warning;  // after "TOVREN.COM is in place, but "
    };
    const Case cases[] = {
        {"plain rename", false, 0, 0, nullptr},
        {"rename resets the date", true, 0, 0, nullptr},
        {"fstat EIO", true, 1, EIO, "its date could not be set again"},
        {"futimens EPERM", true, 2, EPERM, "its date could not be set again"},
        {"futimens EIO", true, 2, EIO, "its date could not be set again"},
        {"fsync EIO", false, 3, EIO, "it could not be flushed to the disk"},
        {"fsync EROFS", true, 3, EROFS, "it could not be flushed to the disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HostClearFaults();
        dialogs = 0;
        renamed = false;
        fault = c.fault;
        faultError = c.error;
        flushesAfter = 0;
        MakeSource("NEW.COM", RandomBytes(70000));
        WriteFile(folder / "TOVREN.COM", "old driver");
        if (c.resetsDate) {
            hostSyscalls.rename = [](int a, const char* from, int b, const char* to) {
                int result = hostRealSyscalls.rename(a, from, b, to);
                if (result == 0) utimensat(b, to, nullptr, 0);  // now, as fusefat does
                renamed = result == 0;
                return result;
            };
        } else {
            hostSyscalls.rename = [](int a, const char* from, int b, const char* to) {
                int result = hostRealSyscalls.rename(a, from, b, to);
                renamed = result == 0;
                return result;
            };
        }
        hostSyscalls.fstat = [](int fd, struct stat* info) {
            struct stat real;
            if (renamed && fault == 1 && fstat(fd, &real) == 0 && S_ISREG(real.st_mode)) {
                errno = faultError;
                return -1;
            }
            return hostRealSyscalls.fstat(fd, info);
        };
        hostSyscalls.futimens = [](int fd, const struct timespec* times) {
            if (renamed && fault == 2) {
                errno = faultError;
                return -1;
            }
            return hostRealSyscalls.futimens(fd, times);
        };
        hostSyscalls.fsync = [](int fd) {
            struct stat info;
            if (!renamed || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return hostRealSyscalls.fsync(fd);
            ++flushesAfter;
            if (fault == 3) {
                errno = faultError;
                return -1;
            }
            return hostRealSyscalls.fsync(fd);
        };
        int result = -2;
        errors.clear();
        EXPECT_EQ(-1, RunUntilEnd([&] { result = CopyOneFile("NEW.COM", "TOVREN.COM"); }));
        HostClearFaults();
        EXPECT_EQ(0, result);
        EXPECT_EQ(0, dialogs);
        EXPECT_EQ(1, flushesAfter);
        EXPECT_EQ(c.warning == nullptr ? ""
                                       : Reason("", std::string("TOVREN.COM is in place, but ") + c.warning + ": " +
                                                        strerror(c.error)),
                  errors);
        EXPECT_EQ(ReadFile(folder / "NEW.COM"), ReadFile(folder / "TOVREN.COM"));
        if (c.warning == nullptr || c.fault == 3) {
            EXPECT_EQ(ModificationTime("NEW.COM"), ModificationTime("TOVREN.COM"));
        }
        EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
    }
    HookInterrupt(CriticalErrorVector, nullptr);
}

// A copy that fails before its rename closes the descriptor kept of it
// before the file is removed: a file system may only hide a file removed
// while it is open (FUSE's .fuse_hidden files).
TEST_F(CopyTest, AFailedCopyKeepsNoDescriptorOfItsTemporaryFile) {
    static int openAtUnlink;
    hostSyscalls.rename = [](int, const char*, int, const char*) {
        errno = EACCES;
        return -1;
    };
    hostSyscalls.unlink = [](int folder, const char* path) {
        struct stat removed;
        if (fstatat(folder, path, &removed, AT_SYMLINK_NOFOLLOW) == 0) {
            for (int fd = 3; fd < 1024; ++fd) {
                struct stat info;
                if (fstat(fd, &info) == 0 && info.st_dev == removed.st_dev && info.st_ino == removed.st_ino)
                    ++openAtUnlink;
            }
        }
        return hostRealSyscalls.unlink(folder, path);
    };
    openAtUnlink = 0;
    MakeSource("NEW.COM", RandomBytes(70000));
    WriteFile(folder / "TOVREN.COM", "old driver");
    EXPECT_EQ(-1, CopyOneFile("NEW.COM", "TOVREN.COM"));
    HostClearFaults();
    EXPECT_EQ(0, openAtUnlink);
    EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
}

// A DOS file holds at most 4 GiB - 1 bytes: a larger source is refused from
// its size alone, before a byte is read or a file made.
TEST_F(CopyTest, ASourceLargerThanADosFileIsRefusedAtOnce) {
    static ino_t bigInode;
    MakeSource("BIG.COM", "a small file that says it is 4 GiB and 4 KiB long");
    WriteFile(folder / "TOVREN.COM", "old driver");
    struct stat info;
    ASSERT_EQ(0, stat((folder / "BIG.COM").c_str(), &info));
    bigInode = info.st_ino;
    hostSyscalls.fstat = [](int fd, struct stat* status) {
        int result = hostRealSyscalls.fstat(fd, status);
        if (result == 0 && status->st_ino == bigInode) status->st_size = (off_t(4) << 30) + 4096;
        return result;
    };
    EXPECT_EQ(-1, CopyOneFile("BIG.COM", "TOVREN.COM"));
    EXPECT_EQ(Reason("BIG.COM", "more than the 4294967295 bytes a DOS file can hold"), errors);
    EXPECT_EQ(0, HostCallCount("read"));
    EXPECT_EQ(0, HostCallCount("write"));
    HostClearFaults();
    EXPECT_EQ("old driver", ReadFile(folder / "TOVREN.COM"));
    EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles());
}

TEST_F(CopyTest, NoMemoryForTheBufferCopiesNothing) {
    MakeSource("NEW.COM", "new driver");
    HostSetHeapBudget(1000);
    EXPECT_EQ(0, CopyMatching("NEW.COM", "TOVREN.COM"));
    HostSetHeapBudget(-1);
    EXPECT_EQ(Reason("NEW.COM", "not enough memory for the copy"), errors);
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
