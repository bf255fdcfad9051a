// The directory search: what it lists, the record it fills and what it
// leaves to be worked out when asked, the calls a candidate of the scan
// costs, and a name swapped before the open.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/host/files/search.h"
#include "tests/unit/host/files/file_helpers.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using HostFiles = HostFolder;

// What a scan's candidates cost, from the search's first step to its end,
// the folder's listing aside: for each one the open (in the search, which
// hands its descriptor over), one read at offset 0 that serves both header
// reads, and the close; a name spelt in another case one lookup more, of
// its upper-case spelling.  A spelling hidden by an upper-case twin is
// never opened: the lookup that finds the twin is all it costs, and the
// first such find of a search one lookup more (of a third spelling, which
// tells that the folder's lookups do not fold case).  No status is read.
TEST_F(HostFiles, WhatACandidateCosts) {
    const std::string driver =
        "\xEB\x10\x90TOVREN" + std::string(3, '\0') + std::string(40, 'd') + std::string(600, 'x');
    const std::string header = driver.substr(0, 52);
    const std::string other(700, 'o');
    struct File {
        const char* name;
        const std::string* bytes;
    };
    struct Case {
        const char* label;
        std::vector<File> files;
        int drivers;
        int calls;
    };
    const Case cases[] = {
        {"upper case, longer than a block", {{"SB16.COM", &driver}}, 1, 3},
        {"upper case, the header alone", {{"HEAD.COM", &header}}, 1, 3},
        {"upper case, no driver", {{"OTHER.COM", &other}}, 0, 3},
        {"lower case", {{"sb16.com", &driver}}, 1, 4},
        {"mixed case, the header alone", {{"Head.Com", &header}}, 1, 4},
        {"lower case, no driver", {{"other.com", &other}}, 0, 4},
        {"a lower-case name and its upper-case twin", {{"sb16.com", &other}, {"SB16.COM", &driver}}, 1, 3 + 2},
        {"two such pairs",
         {{"sb16.com", &other}, {"SB16.COM", &driver}, {"Head.Com", &other}, {"HEAD.COM", &header}},
         2,
         3 + 2 + 3 + 1},
    };
    const char* calls[] = {"open", "close", "read", "pread", "lseek", "fstat", "stat", "lstat"};
    auto total = [&] {
        int sum = 0;
        for (const char* call : calls) sum += HostCallCount(call);
        return sum;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HostResetForTests();
        testsupport::TempFolder one;
        for (const File& file : c.files) std::ofstream(one.path() + "/" + file.name, std::ios::binary) << *file.bytes;
        HostMapDrives(one.path().c_str(), (one.path() + "/SETUP.EXE").c_str());
        int start = total();
        int statusBefore = HostCallCount("fstat") + HostCallCount("stat");
        int drivers = 0;
        MatchRecord record;
        for (int found = SearchFirstMatch("*.COM", 0, &record); found == 0; found = SearchNextMatch(&record)) {
            TextStream* stream = OpenReadStream(record.name);
            ASSERT_NE(stream, nullptr);
            char signature[6];
            char description[40];
            EXPECT_EQ(SeekStream(stream, 3), 0);
            int got = ReadStream(stream, signature, 6);
            EXPECT_EQ(SeekStream(stream, 12), 0);
            int described = ReadStream(stream, description, 40);
            CloseStream(stream);
            if (got == 6 && std::string(signature, 6) == "TOVREN") {
                ++drivers;
                EXPECT_EQ(described, 40);
                EXPECT_EQ(std::string(description, 40), std::string(40, 'd'));
            }
        }
        EXPECT_EQ(drivers, c.drivers);
        EXPECT_EQ(total() - start, c.calls);
        EXPECT_EQ(HostCallCount("fstat") + HostCallCount("stat") - statusBefore, 0);
    }
}

// The descriptor a match was opened as serves the open of that entry only
// while the layer has not changed the folder; a match nobody opens keeps
// no descriptor once the search moves on or ends.
TEST_F(HostFiles, AMatchsDescriptorServesOnlyItsOwnOpen) {
    MakeFile("A.COM", "old");
    MakeFile("B.COM", "bee");
    int before = OpenDescriptors();
    auto walkToTheEnd = [](MatchRecord* record) {
        while (SearchNextMatch(record) == 0) {
        }
    };

    // Replaced through the layer between the match and the open: the open
    // reads the new file.
    MatchRecord record;
    ASSERT_EQ(SearchFirstMatch("A.COM", 0, &record), 0);
    MatchDetails details;
    ASSERT_TRUE(HostMatchDetails(record, &details));
    EXPECT_EQ(details.size, 3u);
    ASSERT_EQ(DeleteFile("A.COM"), 0);
    FileHandle made = CreateWriteHandle("A.COM");
    ASSERT_GE(made, 0);
    ASSERT_EQ(WriteHandle(made, reinterpret_cast<FarBlock>(const_cast<char*>("newer")), 5), 5);
    EXPECT_EQ(CloseFileHandle(made), 0);
    FileHandle handle = OpenReadHandle("A.COM");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(ReadAll(handle), "newer");
    CloseFileHandle(handle);
    walkToTheEnd(&record);

    // An open of another entry reads that entry, and the match's
    // descriptor goes.
    ASSERT_EQ(SearchFirstMatch("A.COM", 0, &record), 0);
    handle = OpenReadHandle("B.COM");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(ReadAll(handle), "bee");
    CloseFileHandle(handle);
    walkToTheEnd(&record);
    EXPECT_EQ(OpenDescriptors(), before);

    // Matches left unopened, searches walked to their end or abandoned.
    for (int round = 0; round < 3; ++round) {
        for (int r = SearchFirstMatch("*.COM", 0, &record); r == 0; r = SearchNextMatch(&record)) {
        }
    }
    EXPECT_EQ(OpenDescriptors(), before);
    ASSERT_EQ(SearchFirstMatch("*.COM", 0, &record), 0);
    // The search's listing of its folder (read only as far as the match),
    // and the match.
    EXPECT_EQ(OpenDescriptors(), before + 2);
    HostCloseAllFiles();
    EXPECT_LE(OpenDescriptors(), before);
}

TEST_F(HostFiles, SearchListsOrdinaryVisibleFilesOnly) {
    MakeFile("a.com", "1234567");
    MakeFile("R.COM", "x", 0444);
    MakeFile("target.bin", "linked");
    ASSERT_EQ(symlink("target.bin", Host("L.COM").c_str()), 0);
    ASSERT_EQ(symlink("missing.bin", Host("D.COM").c_str()), 0);
    MakeDir("X.COM");
    ASSERT_EQ(mkfifo(Host("F.COM").c_str(), 0644), 0);
    MakeFile("long name.com", "x");
    MakeFile("toolongname.com", "x");
    MakeFile("A.COMX", "x");
    MakeFile("ACOM", "x");
    MakeFile("B.EXE", "x");

    std::vector<std::string> found = SearchAll("*.COM");
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{"A.COM", "L.COM", "R.COM"}));
    EXPECT_EQ(found.size(), 3u);

    // The order is the directory's own.
    std::vector<std::string> order;
    DIR* directory = opendir(root.c_str());
    while (struct dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "a.com") order.push_back("A.COM");
        if (name == "L.COM" || name == "R.COM") order.push_back(name);
    }
    closedir(directory);
    EXPECT_EQ(found, order);

    std::vector<std::string> withDirectories = SearchAll("*.COM", AttributeDirectory);
    EXPECT_EQ(std::set<std::string>(withDirectories.begin(), withDirectories.end()),
              (std::set<std::string>{"A.COM", "L.COM", "R.COM", "X.COM"}));
}

TEST_F(HostFiles, SearchFillsTheRecord) {
    MakeFile("r.com", "12345", 0444);
    MakeFile("w.com", "123");
    MakeDir("d.com");
    struct timeval times[2] = {{400000000, 0}, {400000000, 0}};
    ASSERT_EQ(utimes(Host("w.com").c_str(), times), 0);
    MatchRecord record;
    MatchDetails details;
    ASSERT_EQ(SearchFirstMatch("R.COM", 0, &record), 0);
    EXPECT_STREQ(record.name, "R.COM");
    ASSERT_TRUE(HostMatchDetails(record, &details));
    EXPECT_EQ(details.attribute, AttributeArchive | AttributeReadOnly);
    EXPECT_EQ(details.size, 5u);
    EXPECT_NE(SearchNextMatch(&record), 0);
    EXPECT_NE(SearchNextMatch(&record), 0);  // and stays ended

    ASSERT_EQ(SearchFirstMatch("w.com", 0, &record), 0);
    // Worked out when asked, from the descriptor the open takes over or,
    // once it has, from the name: the same either way.
    ASSERT_TRUE(HostMatchDetails(record, &details));
    EXPECT_EQ(details.attribute, AttributeArchive);
    EXPECT_EQ(details.size, 3u);
    FileHandle handle = OpenReadHandle("W.COM");
    FileStamp stamp;
    ASSERT_EQ(GetFileStamp(handle, &stamp), 0);
    CloseFileHandle(handle);
    EXPECT_EQ(details.stamp.time, stamp.time);
    EXPECT_EQ(details.stamp.date, stamp.date);
    MatchDetails again;
    ASSERT_TRUE(HostMatchDetails(record, &again));
    EXPECT_EQ(again.stamp.date, stamp.date);
    EXPECT_EQ(again.size, 3u);
    while (SearchNextMatch(&record) == 0) {
    }
    EXPECT_FALSE(HostMatchDetails(record, &details));  // the search has ended

    ASSERT_EQ(SearchFirstMatch("D.COM", AttributeDirectory, &record), 0);
    EXPECT_EQ(record.attribute, AttributeDirectory);
    ASSERT_TRUE(HostMatchDetails(record, &details));
    EXPECT_EQ(details.attribute, AttributeDirectory);
}

// A match the search cannot open (no right to read it) has its status read
// by name: the details are the same, and the open that follows opens the
// file itself.
TEST_F(HostFiles, TheRecordIsTheSameWhenTheSearchCannotOpenTheMatch) {
    MakeFile("r.com", "12345", 0444);
    struct timeval times[2] = {{400000000, 0}, {400000000, 0}};
    ASSERT_EQ(utimes(Host("r.com").c_str(), times), 0);
    struct Case {
        const char* call;  // failed once in the search, or none
    };
    const Case cases[] = {{nullptr}, {"open"}};
    MatchDetails expected = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call ? c.call : "none");
        HostClearFaults();
        if (c.call) HostInjectFault(c.call, 1, false, EACCES);
        MatchRecord record;
        ASSERT_EQ(SearchFirstMatch("*.COM", 0, &record), 0);
        EXPECT_EQ(HostCallCount("stat"), c.call ? 1 : 0);
        EXPECT_STREQ(record.name, "R.COM");
        MatchDetails details;
        ASSERT_TRUE(HostMatchDetails(record, &details));
        if (!c.call) expected = details;
        EXPECT_EQ(details.attribute, AttributeArchive | AttributeReadOnly);
        EXPECT_EQ(details.size, 5u);
        EXPECT_NE(expected.stamp.date, 0);
        EXPECT_EQ(details.stamp.time, expected.stamp.time);
        EXPECT_EQ(details.stamp.date, expected.stamp.date);
        int opens = HostCallCount("open");
        TextStream* stream = OpenReadStream(record.name);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(HostCallCount("open") - opens, c.call ? 1 : 0);
        char text[5];
        EXPECT_EQ(ReadStream(stream, text, 5), 5);
        EXPECT_EQ(std::string(text, 5), "12345");
        CloseStream(stream);
        EXPECT_NE(SearchNextMatch(&record), 0);
    }
}

TEST_F(HostFiles, SearchPatternsWithDrivesAndDirectories) {
    MakeDir("sound");
    MakeFile("sound/sb.com", "x");
    MakeFile("sound/gus.com", "x");
    MakeFile("top.com", "x");
    struct Case {
        const char* pattern;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"SOUND\\*.COM", {"SB.COM", "GUS.COM"}},
        {"sound/s?.*", {"SB.COM"}},
        {"C:\\SOUND\\G*.COM", {"GUS.COM"}},
        {"C:*.COM", {"TOP.COM"}},
        {"\\*.*", {"TOP.COM"}},
        {"NOWHERE\\*.COM", {}},
        {"SOUND\\", {}},
        {"A:*.COM", {}},
        {"S*\\*.COM", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> found = SearchAll(c.pattern);
        EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), c.names);
    }
    ASSERT_EQ(SwitchDirectory("SOUND"), 0);
    std::vector<std::string> found = SearchAll("*.COM");
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), (std::set<std::string>{"SB.COM", "GUS.COM"}));
}

TEST_F(HostFiles, SearchesRunSideBySide) {
    MakeFile("A.COM", "x");
    MakeFile("B.COM", "x");
    MakeFile("C.TXT", "x");
    MatchRecord first;
    MatchRecord second;
    ASSERT_EQ(SearchFirstMatch("*.COM", 0, &first), 0);
    ASSERT_EQ(SearchFirstMatch("*.TXT", 0, &second), 0);
    EXPECT_STREQ(second.name, "C.TXT");
    EXPECT_EQ(SearchNextMatch(&first), 0);
    EXPECT_NE(SearchNextMatch(&first), 0);
    EXPECT_NE(SearchNextMatch(&second), 0);
    MatchRecord garbage;
    memset(&garbage, 0x5A, sizeof garbage);
    EXPECT_NE(SearchNextMatch(&garbage), 0);
}

TEST_F(HostFiles, NothingButRegularFilesIsOpened) {
    MakeDir("X.COM");
    ASSERT_EQ(mkfifo(Host("F.COM").c_str(), 0644), 0);
    // A FIFO with no writer would block an ordinary open for ever.
    EXPECT_LT(OpenReadHandle("F.COM"), 0);
    EXPECT_EQ(OpenReadStream("F.COM"), nullptr);
    EXPECT_LT(CreateWriteHandle("F.COM"), 0);
    EXPECT_LT(OpenReadHandle("X.COM"), 0);
    EXPECT_LT(CreateWriteHandle("X.COM"), 0);
    EXPECT_LT(OpenReadHandle("NONE.COM"), 0);
    struct stat info;
    ASSERT_EQ(lstat(Host("F.COM").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A name the directory read showed as a plain file, swapped for a FIFO or
// a directory before the search opens it: the open does not wait, and what
// the stream reads of it is no header, even from a FIFO whose writer has
// put a whole driver header into it.
std::string swapFrom;  // made beside the name, renamed over it at its open
std::string swapTo;
int SwappingOpen(int folder, const char* path, int flags, mode_t mode) {
    if (!swapFrom.empty() && swapTo == path) {
        std::string target = std::string(swapFrom, 0, swapFrom.rfind('/') + 1) + swapTo;
        EXPECT_EQ(unlink(target.c_str()), 0);
        EXPECT_EQ(rename(swapFrom.c_str(), target.c_str()), 0);
        swapFrom.clear();
    }
    return hostRealSyscalls.open(folder, path, flags, mode);
}

TEST_F(HostFiles, ANameSwappedBeforeTheOpenIsNoDriver) {
    const std::string header = "\xEB\x10\x90TOVREN" + std::string(3, '\0') + std::string(40, 'd');
    struct Case {
        const char* label;
        bool fifo;  // else a directory
    };
    const Case cases[] = {{"a FIFO holding a header", true}, {"a directory", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        MakeFile("SWAP.COM", header);
        int writer = -1;
        if (c.fifo) {
            ASSERT_EQ(mkfifo(Host("swap.fifo").c_str(), 0644), 0);
            writer = open(Host("swap.fifo").c_str(), O_RDWR | O_NONBLOCK);  // a reader and writer both
            ASSERT_GE(writer, 0);
            ASSERT_EQ(write(writer, header.data(), header.size()), static_cast<ssize_t>(header.size()));
        } else {
            MakeDir("swap.fifo");
        }
        swapFrom = Host("swap.fifo");
        swapTo = "SWAP.COM";
        hostSyscalls.open = SwappingOpen;
        MatchRecord record;
        int found = SearchFirstMatch("*.COM", 0, &record);
        hostSyscalls.open = hostRealSyscalls.open;
        EXPECT_TRUE(swapFrom.empty()) << "the search opened nothing";
        if (found == 0) {
            TextStream* stream = OpenReadStream(record.name);
            if (stream != nullptr) {
                char signature[6];
                EXPECT_EQ(SeekStream(stream, 3), 0);
                EXPECT_LT(ReadStream(stream, signature, 6), 6);
                CloseStream(stream);
            }
        }
        HostCloseAllFiles();
        if (writer >= 0) close(writer);
        std::string left = Host("SWAP.COM");
        if (c.fifo) EXPECT_EQ(unlink(left.c_str()), 0);
        else EXPECT_EQ(rmdir(left.c_str()), 0);
        swapFrom.clear();
    }
}

}  // namespace
