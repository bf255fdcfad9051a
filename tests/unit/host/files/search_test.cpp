// The directory search: what it lists, the record it fills, and the calls
// a candidate of the scan costs.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <set>
#include <string>
#include <vector>

#include "platform/host/files/search.h"
#include "tests/unit/host/files/file_helpers.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using HostFiles = HostFolder;

// A candidate of the scan costs one open and the status of its descriptor
// (both in the search), one read and one close: the open takes over the
// search's descriptor, both header reads come from the one read at offset
// 0, and no name is looked up twice.
TEST_F(HostFiles, ACandidateCostsFourCalls) {
    std::string driver = "\xEB\x10\x90TOVREN" + std::string(3, '\0') + std::string(40, 'd') + std::string(600, 'x');
    MakeFile("sb16.com", driver);
    MakeFile("OTHER.COM", std::string(700, 'o'));
    MakeFile("tiny.com", "ab");
    const char* calls[] = {"open", "close", "read", "lseek", "fstat", "stat", "lstat", "opendir", "readdir"};
    MatchRecord record;
    ASSERT_EQ(SearchFirstMatch("*.COM", 0, &record), 0);
    for (int candidate = 0; candidate < 3; ++candidate) {
        SCOPED_TRACE(record.name);
        int before = 0;
        for (const char* call : calls) before += HostCallCount(call);
        TextStream* stream = OpenReadStream(record.name);
        ASSERT_NE(stream, nullptr);
        char signature[6];
        char description[40];
        EXPECT_EQ(SeekStream(stream, 3), 0);
        int got = ReadStream(stream, signature, 6);
        EXPECT_EQ(SeekStream(stream, 12), 0);
        int described = ReadStream(stream, description, 40);
        CloseStream(stream);
        if (strcmp(record.name, "SB16.COM") == 0) {
            EXPECT_EQ(got, 6);
            EXPECT_EQ(std::string(signature, 6), "TOVREN");
            EXPECT_EQ(described, 40);
            EXPECT_EQ(std::string(description, 40), std::string(40, 'd'));
        }
        if (strcmp(record.name, "TINY.COM") == 0) {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(described, 0);
        }
        int after = 0;
        for (const char* call : calls) after += HostCallCount(call);
        // read and close here; the open and its status come with the match.
        EXPECT_EQ(after - before, 2);
        int opensBefore = HostCallCount("open");
        int fstatsBefore = HostCallCount("fstat");
        int statsBefore = HostCallCount("stat") + HostCallCount("lstat");
        int found = SearchNextMatch(&record);
        EXPECT_EQ(HostCallCount("open") - opensBefore, candidate < 2 ? 1 : 0);
        EXPECT_EQ(HostCallCount("fstat") - fstatsBefore, candidate < 2 ? 1 : 0);
        EXPECT_EQ(HostCallCount("stat") + HostCallCount("lstat") - statsBefore, 0);
        if (candidate < 2) {
            ASSERT_EQ(found, 0);
        }
    }
}

// The descriptor a match was opened as serves the open of that entry only
// while the layer has not changed the folder; a match nobody opens keeps
// no descriptor once the search moves on or ends.
TEST_F(HostFiles, AMatchsDescriptorServesOnlyItsOwnOpen) {
    auto descriptors = [] {
        int count = 0;
        if (DIR* list = opendir("/proc/self/fd")) {
            while (readdir(list)) ++count;
            closedir(list);
        }
        return count;
    };
    MakeFile("A.COM", "old");
    MakeFile("B.COM", "bee");
    int before = descriptors();
    auto walkToTheEnd = [](MatchRecord* record) {
        while (SearchNextMatch(record) == 0) {
        }
    };

    // Replaced through the layer between the match and the open: the open
    // reads the new file.
    MatchRecord record;
    ASSERT_EQ(SearchFirstMatch("A.COM", 0, &record), 0);
    EXPECT_EQ(record.size, 3u);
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
    EXPECT_EQ(descriptors(), before);

    // Matches left unopened, searches walked to their end or abandoned.
    for (int round = 0; round < 3; ++round) {
        for (int r = SearchFirstMatch("*.COM", 0, &record); r == 0; r = SearchNextMatch(&record)) {
        }
    }
    EXPECT_EQ(descriptors(), before);
    ASSERT_EQ(SearchFirstMatch("*.COM", 0, &record), 0);
    // The search's folder, its listing (read only as far as the match), and
    // the match.
    EXPECT_EQ(descriptors(), before + 3);
    HostCloseAllFiles();
    EXPECT_LE(descriptors(), before);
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
    struct timeval times[2] = {{400000000, 0}, {400000000, 0}};
    ASSERT_EQ(utimes(Host("w.com").c_str(), times), 0);
    MatchRecord record;
    ASSERT_EQ(SearchFirstMatch("R.COM", 0, &record), 0);
    EXPECT_STREQ(record.name, "R.COM");
    EXPECT_EQ(record.attribute, AttributeArchive | AttributeReadOnly);
    EXPECT_EQ(record.size, 5u);
    EXPECT_NE(SearchNextMatch(&record), 0);
    EXPECT_NE(SearchNextMatch(&record), 0);  // and stays ended

    ASSERT_EQ(SearchFirstMatch("w.com", 0, &record), 0);
    EXPECT_EQ(record.attribute, AttributeArchive);
    EXPECT_EQ(record.size, 3u);
    FileHandle handle = OpenReadHandle("W.COM");
    FileStamp stamp;
    ASSERT_EQ(GetFileStamp(handle, &stamp), 0);
    CloseFileHandle(handle);
    FileStamp matched = HostMatchStamp(record);
    EXPECT_EQ(matched.time, stamp.time);
    EXPECT_EQ(matched.date, stamp.date);
    while (SearchNextMatch(&record) == 0) {
    }
    EXPECT_EQ(HostMatchStamp(record).date, 0);  // the search has ended
}

// A match the search cannot open (no right to read it), or whose
// descriptor's status fails, has its status read by name: the record is the
// same, and the open that follows opens the file itself.
TEST_F(HostFiles, TheRecordIsTheSameWhenTheSearchCannotOpenTheMatch) {
    MakeFile("r.com", "12345", 0444);
    struct timeval times[2] = {{400000000, 0}, {400000000, 0}};
    ASSERT_EQ(utimes(Host("r.com").c_str(), times), 0);
    struct Case {
        const char* call;  // failed once in the search, or none
    };
    const Case cases[] = {{nullptr}, {"open"}, {"fstat"}};
    MatchRecord expected;
    FileStamp expectedStamp = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call ? c.call : "none");
        HostClearFaults();
        if (c.call) HostInjectFault(c.call, 1, false, EACCES);
        MatchRecord record;
        ASSERT_EQ(SearchFirstMatch("*.COM", 0, &record), 0);
        EXPECT_EQ(HostCallCount("stat"), c.call ? 1 : 0);
        if (!c.call) expected = record;
        EXPECT_STREQ(record.name, "R.COM");
        EXPECT_EQ(record.attribute, expected.attribute);
        EXPECT_EQ(record.attribute, AttributeArchive | AttributeReadOnly);
        EXPECT_EQ(record.size, 5u);
        if (!c.call) expectedStamp = HostMatchStamp(record);
        EXPECT_NE(expectedStamp.date, 0);
        EXPECT_EQ(HostMatchStamp(record).time, expectedStamp.time);
        EXPECT_EQ(HostMatchStamp(record).date, expectedStamp.date);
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

}  // namespace
