// Files through the host DOS layer: names whatever their host case, the
// directory search, read-only files, text streams, handles, stamps, and
// deleting and replacing.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <set>
#include <string>
#include <vector>

#include "platform/host/search.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using HostFiles = HostFolder;

// Reads from the handle's position to the end in pieces of 7 bytes, so longer contents take
// several reads: "old driver" comes as 7, 3 and then 0. A failed read ends the loop just as the
// end of the file does, so the result is then merely short. The handle stays open and belongs to
// the caller.
std::string ReadAll(FileHandle handle) {
    std::string out;
    uint8_t buffer[7];
    for (;;) {
        int32_t got = ReadHandle(handle, buffer, sizeof buffer);
        if (got <= 0) return out;
        out.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(got));
    }
}

// Writes the string in one call and requires the full count back. The size is narrowed to 16 bits,
// so contents must stay below 65536 bytes. A failed ASSERT here leaves only this helper; the
// calling test goes on.
void Write(FileHandle handle, const std::string& bytes) {
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    ASSERT_EQ(WriteHandle(handle, copy.data(), static_cast<uint16_t>(copy.size())),
              static_cast<int32_t>(copy.size()));
}

// Collects names in the order the search gives them and keeps duplicates, which is why some tests
// compare the size or a vector as well as a set. A pattern that matches nothing, or a folder that
// is not there, gives an empty list.
std::vector<std::string> SearchAll(const char* pattern, uint8_t attributes = 0) {
    std::vector<std::string> names;
    MatchRecord record;
    for (int found = SearchFirstMatch(pattern, attributes, &record); found == 0;
         found = SearchNextMatch(&record))
        names.push_back(record.name);
    return names;
}

// ---------------------------------------------------------------- names

TEST_F(HostFiles, ExistingFileIsFoundWhateverItsCase) {
    MakeFile("tovren.com", "old driver");
    FileHandle reading = OpenReadHandle("TOVREN.COM");
    ASSERT_GE(reading, 0);
    EXPECT_EQ(ReadAll(reading), "old driver");
    EXPECT_EQ(CloseFileHandle(reading), 0);

    // The create has to cut and reuse the lower-case file. Making TOVREN.COM beside it would leave
    // two host files for one DOS name, which the checks of Exists and HostPathOf below would show.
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
    // Both files can exist only on a host file system that tells case apart. The search must list
    // the pair once, and the open must choose the host name already in upper case, even when asked
    // for "a.com".
    MakeFile("a.com", "lower");
    MakeFile("A.COM", "upper");
    EXPECT_EQ(SearchAll("*.COM"), std::vector<std::string>{"A.COM"});
    FileHandle handle = OpenReadHandle("a.com");
    ASSERT_GE(handle, 0);
    EXPECT_EQ(ReadAll(handle), "upper");
    CloseFileHandle(handle);
}

TEST_F(HostFiles, InvisibleNamesCannotBeOpened) {
    // Neither name fits the DOS form: one has a space, the other eleven letters before the dot
    // where eight are allowed. The create must fail too, not shorten the name or cut the host file
    // that bears it.
    MakeFile("long name.com", "x");
    MakeFile("toolongname.com", "x");
    EXPECT_LT(OpenReadHandle("long name.com"), 0);
    EXPECT_LT(OpenReadHandle("toolongname.com"), 0);
    EXPECT_LT(CreateWriteHandle("toolongname.com"), 0);
    EXPECT_EQ(Contents("toolongname.com"), "x");
}

// --------------------------------------------------------------- search

// The folder is read once into its name map; the layer's own creates,
// renames and deletes keep the map in step, in any case of letters.
TEST_F(HostFiles, TheNameMapFollowsTheLayersOwnChanges) {
    MakeFile("drv1.com", "one");
    MakeFile("Drv2.Com", "two");
    MakeFile("DRV3.COM", "three");
    EXPECT_EQ(SearchAll("*.COM").size(), 3u);
    // The count is taken after the first search, which may read the folder to fill the map. From
    // here to the last comparison it must not move, and that includes the lookup of NONE.COM: a
    // miss is answered from the map as well.
    int reads = HostCallCount("opendir");
    // Lookups of every name, in every case, read the folder no more.
    for (const char* name : {"DRV1.COM", "drv2.com", "Drv3.cOm", "NONE.COM"}) {
        FileHandle handle = OpenReadHandle(name);
        if (handle >= 0) CloseFileHandle(handle);
    }
    EXPECT_EQ(HostCallCount("opendir"), reads);

    FileHandle made = CreateNewHandle("new.tmp");
    ASSERT_GE(made, 0);
    // Unlike CreateWriteHandle, which cuts an existing file, CreateNewHandle refuses a name
    // already in use, and a different case does not get round that.
    EXPECT_EQ(CreateNewHandle("NEW.TMP"), NameTaken);
    EXPECT_EQ(CloseFileHandle(made), 0);
    // The target keeps its host spelling, so the file that was NEW.TMP is now Drv2.Com. Nothing
    // was ever written to it, hence the empty contents checked below.
    EXPECT_EQ(ReplaceFile("NEW.TMP", "drv2.com"), 0);   // over Drv2.Com
    EXPECT_TRUE(Exists("Drv2.Com"));
    EXPECT_FALSE(Exists("NEW.TMP"));
    EXPECT_EQ(Contents("Drv2.Com"), "");
    EXPECT_EQ(DeleteFile("DRV1.COM"), 0);
    EXPECT_FALSE(Exists("drv1.com"));
    // The delete must also drop the old spelling drv1.com from the map. Were it kept, this create
    // would bring back the lower-case name instead of making DRV1.COM.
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

// A candidate of the scan at least as long as the header costs one open and
// the status of its descriptor (both in the search), one read and one
// close: the open takes over the
// search's descriptor, both header reads come from the one read at offset
// 0, and no name is looked up twice.
TEST_F(HostFiles, ACandidateCostsFourCalls) {
    // Three bytes, then the signature at offsets 3 to 8, three zeros, and the description at 12 to
    // 51. The filler brings the file to 652 bytes, well past the 52 that the two reads below need.
    std::string driver = "\xEB\x10\x90TOVREN" + std::string(3, '\0') + std::string(40, 'd') + std::string(600, 'x');
    MakeFile("sb16.com", driver);
    MakeFile("OTHER.COM", std::string(700, 'o'));
    MakeFile("tiny.com", "ab");
    const char* calls[] = {"open", "close", "read", "lseek", "fstat", "stat", "lstat", "opendir", "readdir"};
    MatchRecord record;
    ASSERT_EQ(SearchFirstMatch("*.COM", 0, &record), 0);
    for (int candidate = 0; candidate < 3; ++candidate) {
        SCOPED_TRACE(record.name);
        // The sum starts after the match was found, so the search's own open and fstat for this
        // candidate stay outside it. What remains is the cost of opening, reading and closing the
        // stream.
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
        // The file has 2 bytes and both seeks go past its end. The seeks still succeed; the reads
        // deliver nothing.
        if (strcmp(record.name, "TINY.COM") == 0) {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(described, 0);
        }
        int after = 0;
        for (const char* call : calls) after += HostCallCount(call);
        // read and close here; the open and its status come with the match.
        // A file shorter than the header takes a second read, which gives
        // nothing: only that ends a file.
        EXPECT_EQ(after - before, strcmp(record.name, "TINY.COM") == 0 ? 3 : 2);
        // The step to the next match opens that match, so the first two steps cost one open and
        // one fstat each. The third finds nothing and must open nothing, and no step may fall back
        // on a status by name.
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
    // Counts the entries of /proc/self/fd, so it needs Linux. The two dot entries and the
    // descriptor of the listing itself are in each count alike, which is why only differences
    // between counts mean anything.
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
    // Runs a search out so that it gives up what it holds; the descriptor counts below rely on
    // that.
    auto walkToTheEnd = [](MatchRecord* record) {
        while (SearchNextMatch(record) == 0) {
        }
    };

    // Replaced through the layer between the match and the open: the open
    // reads the new file.
    MatchRecord record;
    // The match now holds a descriptor of the 3-byte file. After the delete and the create that
    // descriptor would still read "old", so the open must drop it and go to the new file of 5
    // bytes.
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
    // B.COM is not the entry that was matched, so handing over the waiting descriptor would
    // deliver "old" or "newer" instead of "bee". The count after the walk shows that the unused
    // descriptor was closed.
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
    // The search is abandoned halfway, and this call has to release its three descriptors without
    // a further SearchNextMatch.
    HostCloseAllFiles();
    EXPECT_LE(descriptors(), before);
}

TEST_F(HostFiles, SearchListsOrdinaryVisibleFilesOnly) {
    // Each file tests one rule. L.COM is a link to a regular file and counts as one, while D.COM
    // points nowhere and is left out. X.COM is a directory and F.COM a FIFO. The next two names do
    // not fit DOS, and A.COMX, ACOM and B.EXE do not fit either the DOS form or the pattern.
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
    // The set above would hide a name listed twice; the size does not.
    EXPECT_EQ(found.size(), 3u);

    // The order is the directory's own.
    std::vector<std::string> order;
    // Reads the folder directly for comparison, turning a.com into the name the search shows and
    // passing over entries that must not match.
    DIR* directory = opendir(root.c_str());
    while (struct dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "a.com") order.push_back("A.COM");
        if (name == "L.COM" || name == "R.COM") order.push_back(name);
    }
    closedir(directory);
    EXPECT_EQ(found, order);

    // The attribute adds directories to the ordinary files and does not replace them. The FIFO
    // stays out even so.
    std::vector<std::string> withDirectories = SearchAll("*.COM", AttributeDirectory);
    EXPECT_EQ(std::set<std::string>(withDirectories.begin(), withDirectories.end()),
              (std::set<std::string>{"A.COM", "L.COM", "R.COM", "X.COM"}));
}

TEST_F(HostFiles, SearchFillsTheRecord) {
    MakeFile("r.com", "12345", 0444);
    MakeFile("w.com", "123");
    // 400000000 seconds after the start of 1970 is in September 1982, within the years a DOS date
    // can hold, so the stamp is not clamped.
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
    // The stamp belonging to the match and the one read through an open handle must agree, since
    // both describe the same modification time.
    FileStamp matched = HostMatchStamp(record);
    EXPECT_EQ(matched.time, stamp.time);
    EXPECT_EQ(matched.date, stamp.date);
    while (SearchNextMatch(&record) == 0) {
    }
    // A real packed date has a month and a day of at least 1, so 0 cannot be mistaken for one.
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
    // The row without a fault must come first: it fills expected and expectedStamp, with which the
    // rows for a failed open and a failed fstat are compared.
    const Case cases[] = {{nullptr}, {"open"}, {"fstat"}};
    MatchRecord expected;
    FileStamp expectedStamp = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call ? c.call : "none");
        // The stat count below is compared with a plain 0 or 1, not with a difference, so each row
        // depends on counting from zero again.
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
        // Without a fault the stream takes over the search's descriptor and no open is made. After
        // either fault there is none to take over, so the stream costs one open of its own.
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
    // Both kinds of slash separate directories, and C: with or without a leading slash leads to
    // the test folder. "\\*.*" lists TOP.COM but not the directory, as no attribute asks for it. A
    // missing directory, an empty file part, drive A: and a wildcard in the directory part all
    // give an empty list, not a failure of another kind.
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
    // A bare pattern follows the current directory, so TOP.COM, one level up, must no longer
    // appear.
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
    // The second search starts while the first is halfway. Each must keep its own place: the first
    // still finds its other .COM file and then ends, and the second ends after C.TXT.
    ASSERT_EQ(SearchFirstMatch("*.COM", 0, &first), 0);
    ASSERT_EQ(SearchFirstMatch("*.TXT", 0, &second), 0);
    EXPECT_STREQ(second.name, "C.TXT");
    EXPECT_EQ(SearchNextMatch(&first), 0);
    EXPECT_NE(SearchNextMatch(&first), 0);
    EXPECT_NE(SearchNextMatch(&second), 0);
    // A record that no search has filled must be refused; its bytes must not be taken for the
    // state of a running search.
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
    // lstat looks at the entry itself without opening it, and shows that the refused create did
    // not put a regular file in place of the FIFO.
    struct stat info;
    ASSERT_EQ(lstat(Host("F.COM").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// ------------------------------------------------------------ read-only

TEST_F(HostFiles, ReadOnlyHoldsEvenForRoot) {
    // The suite runs as root, for whom the kernel ignores the mode bits.
    MakeFile("R.COM", "keep", 0444);
    MakeFile("NEW.TMP", "new");
    MakeDir("SUB");
    EXPECT_LT(CreateWriteHandle("R.COM"), 0);
    EXPECT_EQ(DeleteFile("R.COM"), -1);
    // On the host a rename asks for rights to the folder, not to the file it replaces, so the mode
    // of R.COM would not stop it even for an ordinary user. The layer has to check the target
    // itself, and NEW.TMP must survive the refusal.
    EXPECT_EQ(ReplaceFile("NEW.TMP", "R.COM"), -1);
    EXPECT_EQ(ReplaceFile("NEW.TMP", "SUB"), -1);
    EXPECT_EQ(Contents("R.COM"), "keep");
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
    // A directory reports its own bit without the archive bit, and so does the root of the drive.
    // The FIFO exists on the host but gives -1, the same answer as a name that is not there.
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

// -------------------------------------------------------------- streams

struct StreamCase {
    // A row is run as open, seek to offset in raw bytes, then one read of count characters. The
    // row "shorter than asked" seeks to 3 in five bytes and so gets just "DE" for its request of
    // 6.
    const char* label;
    std::string bytes;
    uint32_t offset;
    int count;
    std::string delivered;
};

TEST_F(HostFiles, TextStreamsDropCarriageReturnsAndEndAtCtrlZ) {
    std::string large;
    std::string largeText;
    // Every seventh letter is followed by a carriage return, which puts returns at many different
    // places in the raw bytes. The text must come out whole wherever a buffer of the stream
    // happens to end.
    for (int i = 0; i < 1500; ++i) {
        char c = static_cast<char>('a' + i % 26);
        large += c;
        largeText += c;
        if (i % 7 == 0) large += '\r';
    }
    const StreamCase cases[] = {
        {"plain", "0123456789", 3, 6, "345678"},
        {"cr dropped", "TOV\rREN-rest", 0, 6, "TOVREN"},
        {"crlf keeps lf", "A\r\nB", 0, 10, "A\nB"},
        {"ctrl-z ends", "ABC\x1A" "DEF", 0, 10, "ABC"},
        {"seek past ctrl-z", "ABC\x1A" "DEF", 4, 10, "DEF"},
        {"short file", "AB", 3, 6, ""},
        {"shorter than asked", "ABCDE", 3, 6, "DE"},
        {"across buffer ends", large, 0, 2000, largeText},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.label);
        MakeFile("S.COM", c.bytes);
        TextStream* stream = OpenReadStream("s.com");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(SeekStream(stream, c.offset), 0);
        // Filled with '#' and one longer than count, so that a byte written after the reported
        // length is seen, even when the read is full.
        std::string out(static_cast<size_t>(c.count) + 1, '#');
        int got = ReadStream(stream, &out[0], c.count);
        EXPECT_EQ(out.substr(0, static_cast<size_t>(got)), c.delivered);
        EXPECT_EQ(out[static_cast<size_t>(got)], '#');  // nothing past what it reports
        CloseStream(stream);
    }
}

TEST_F(HostFiles, CtrlZEndsTheStreamUntilASeek) {
    MakeFile("S.COM", "AB\x1A" "CD");
    TextStream* stream = OpenReadStream("S.COM");
    ASSERT_NE(stream, nullptr);
    char out[8];
    EXPECT_EQ(ReadStream(stream, out, 1), 1);
    // The read stops at the mark with B alone. The following reads give 0 and must not go on to C
    // and D, though these are in the file.
    EXPECT_EQ(ReadStream(stream, out, 8), 1);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(ReadStream(stream, out, 8), 0);
    EXPECT_EQ(ReadStream(stream, out, 8), 0);  // stays at its end
    ASSERT_EQ(SeekStream(stream, 0), 0);
    EXPECT_EQ(ReadStream(stream, out, 8), 2);
    EXPECT_EQ(std::string(out, 2), "AB");
    // This seek leads back before the mark, so the end met by the last read must be forgotten
    // again, while the mark itself still ends the next read after B.
    ASSERT_EQ(SeekStream(stream, 1), 0);
    EXPECT_EQ(ReadStream(stream, out, 8), 1);
    EXPECT_EQ(out[0], 'B');
    CloseStream(stream);
}

TEST_F(HostFiles, StreamsLeaveNoHandleBehind) {
    MakeFile("S.COM", "x");
    // The stream is closed unread in each round, so the handle has to be given back without any
    // read having reached the end.
    for (int i = 0; i < 200; ++i) {
        TextStream* stream = OpenReadStream("S.COM");
        ASSERT_NE(stream, nullptr) << i;
        CloseStream(stream);
    }
}

// -------------------------------------------------------------- handles

TEST_F(HostFiles, HandlesReadRawBytes) {
    // The length is given because the bytes contain a zero, at which a plain literal would end. A
    // handle must deliver the carriage return, the Ctrl-Z and the zero unchanged, unlike a text
    // stream.
    std::string bytes("A\r\n\x1A\0Z", 6);
    MakeFile("RAW.BIN", bytes);
    FileHandle handle = OpenReadHandle("RAW.BIN");
    // DOS keeps handles 0 to 4 for the standard devices, so files begin at 5.
    ASSERT_GE(handle, 5);
    EXPECT_EQ(ReadAll(handle), bytes);
    uint8_t buffer[4];
    EXPECT_EQ(ReadHandle(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    // A closed handle gives -1, which callers can tell from the 0 of a file at its end.
    EXPECT_EQ(ReadHandle(handle, buffer, sizeof buffer), -1);
    EXPECT_EQ(WriteHandle(handle, buffer, sizeof buffer), -1);
    EXPECT_EQ(CloseFileHandle(handle), -1);
}

TEST_F(HostFiles, CreateCutsAnExistingFile) {
    MakeFile("OUT.BIN", "a longer old content");
    FileHandle handle = CreateWriteHandle("OUT.BIN");
    ASSERT_GE(handle, 0);
    // Three bytes over twenty: without the cut the file would read "newonger old content".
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
    // A DOS write of no bytes sets the file's length to the position. That is 10 after the write
    // above, so the 15 bytes added by truncate must go.
    EXPECT_EQ(WriteHandle(handle, &none, 0), 0);
    struct stat info;
    ASSERT_EQ(stat(Host("OUT.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 10);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(Contents("OUT.BIN"), "0123456789");
}

// How many more calls WriteFourThenFull lets through; a test sets it before putting the function
// in place.
int writesAllowed;
// Replaces the write call with one that takes at most four bytes at a time and then reports a full
// disk. The layer must therefore go on after a partial write and also cope with an error after
// some bytes are out.
ssize_t WriteFourThenFull(int fd, const void* buffer, size_t count) {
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
    // Two calls take "abcd" and "efgh" and the third fails, so the count is 8 of 10. The bytes
    // already out are reported rather than lost in a -1.
    EXPECT_EQ(WriteHandle(handle, bytes, 10), 8);
    HostClearFaults();
    // An error other than a full disk is a failure, not a short count, and it must add nothing to
    // the file.
    HostInjectFault("write", 1, false, EBADF);
    EXPECT_EQ(WriteHandle(handle, bytes, 10), -1);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    EXPECT_EQ(Contents("OUT.BIN"), "abcdefgh");
}

// A file made new gathers its writes; whatever looks at the file, sets its
// stamp, flushes or closes it sees every byte written before.
TEST_F(HostFiles, GatheredWritesGoOutBeforeAnythingElse) {
    // Static, because the replacement for write is a lambda without captures, which can reach no
    // ordinary local variable.
    static int writes;
    writes = 0;
    // One way to force the gathered bytes out; use returns whether the call succeeded. The version
    // row also wants a size of 10, so the size must include bytes that were still waiting.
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
        hostSyscalls.write = [](int fd, const void* buffer, size_t count) {
            ++writes;
            return hostRealSyscalls.write(fd, buffer, count);
        };
        writes = 0;
        FileHandle handle = CreateNewHandle("OUT.BIN");
        ASSERT_GE(handle, 0);
        Write(handle, "01234");
        Write(handle, "56789");
        // Two writes of five bytes have been accepted, yet the host file is still empty. After the
        // step there must be exactly one host write with all ten bytes.
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(Contents("OUT.BIN"), "");
        EXPECT_TRUE(step.use(handle));
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(Contents("OUT.BIN"), "0123456789");
        // For the close row the handle is already closed, so the result of this call is not
        // checked.
        CloseFileHandle(handle);
        HostClearFaults();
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
        HostInjectFault("write", 1, true, ENOSPC);
        uint8_t none = 0;
        FileStamp stamp = {0, (1 << 5) | 1};
        // The first three steps must fail by themselves. The last one makes no call here and takes
        // -1 only to pass the next check, leaving the close to be the first to meet the full disk.
        // In the other steps the close must fail as well, so the loss is not forgotten once
        // reported.
        int result = step == 0 ? WriteHandle(handle, &none, 0)
                   : step == 1 ? SetFileStamp(handle, &stamp)
                   : step == 2 ? CommitFile(handle)
                               : -1;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(CloseFileHandle(handle), -1);
        HostClearFaults();
        ASSERT_EQ(DeleteFile("OUT.BIN"), 0);
    }
    // A piece of 1 MiB that does not fit is a short write at once.
    FileHandle handle = CreateNewHandle("OUT.BIN");
    ASSERT_GE(handle, 0);
    // Sixteen blocks of 65024 bytes make 1040384, just under 1 MiB (1048576), and the seventeenth
    // passes it. So the loop needs up to 17 writes before the fault can show, and the size still
    // fits the 16-bit count.
    std::vector<uint8_t> block(65024, 'x');
    HostInjectFault("write", 1, true, ENOSPC);
    int32_t last = 0;
    for (int i = 0; i < 17 && last >= 0; ++i) {
        last = WriteHandle(handle, block.data(), static_cast<uint16_t>(block.size()));
        if (last != 65024) break;
    }
    EXPECT_EQ(last, 0);
    // Ten bytes would be few enough to gather, but once data was lost the handle must refuse more,
    // and its close must fail too.
    EXPECT_EQ(WriteHandle(handle, block.data(), 10), -1);
    EXPECT_EQ(CloseFileHandle(handle), -1);
}

TEST_F(HostFiles, UnfinishedFilesAreRemovedOnRequest) {
    MakeFile("OLD.BIN", "old");
    // DONE.BIN is closed before the request and stays, although another handle still reads it.
    // HALF.BIN and OLD.BIN are still open for writing and go. OLD.BIN goes even though it existed
    // before, since opening it had already cut its old contents.
    FileHandle done = CreateWriteHandle("DONE.BIN");
    FileHandle cut = CreateWriteHandle("OLD.BIN");
    FileHandle half = CreateWriteHandle("HALF.BIN");
    FileHandle reading = OpenReadHandle("DONE.BIN");
    ASSERT_GE(done, 0);
    ASSERT_GE(cut, 0);
    ASSERT_GE(half, 0);
    ASSERT_GE(reading, 0);
    EXPECT_EQ(CloseFileHandle(done), 0);
    HostRemoveUnfinishedFiles();
    EXPECT_TRUE(Exists("DONE.BIN"));
    EXPECT_FALSE(Exists("HALF.BIN"));
    EXPECT_FALSE(Exists("OLD.BIN"));
}

// --------------------------------------------------------------- stamps

class HostStamps : public HostFolder {
protected:
    std::string savedZone;
    // Tells a TZ that was not set from one set to an empty string, so TearDown can restore either
    // state.
    bool hadZone = false;
    void SetUp() override {
        HostFolder::SetUp();
        if (const char* zone = getenv("TZ")) {
            hadZone = true;
            savedZone = zone;
        }
        // File stamps are compared with times made by Utc, so the zone is fixed to UTC for the
        // test. Without it the results would shift with the zone of the machine. tzset makes the C
        // library take up the change, here and again in TearDown.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (hadZone) setenv("TZ", savedZone.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        HostFolder::TearDown();
    }
};

// Gives the seconds since 1970 for a UTC date. struct tm counts years from 1900 and months from 0,
// and timegm ignores the TZ setting, so the expected values do not depend on the fixture.
time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return timegm(&fields);
}

// Packs a DOS time: hour from bit 11, minute from bit 5, and seconds halved in the low five bits.
// 5:06:09 gives 10240 + 192 + 4 = 10436, the same as 5:06:08.
uint16_t Time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
// Packs a DOS date: years since 1980 in the top seven bits, month from bit 5, day in the low five.
// 1994-07-15 gives 7168 + 224 + 15 = 7407. Seven bits reach 127, so 2107 is the last year.
uint16_t Date(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

TEST_F(HostStamps, PackedFromModificationTime) {
    struct Case {
        time_t when;
        uint16_t time;
        uint16_t date;
    };
    // A moment outside 1980 to 2107 becomes the nearest end of the range, time included: noon in
    // June 1975 turns into midnight of 1980-01-01 and does not keep its 12:00.
    const Case cases[] = {
        {Utc(2021, 3, 4, 5, 6, 8), Time(5, 6, 8), Date(2021, 3, 4)},
        {Utc(2021, 3, 4, 5, 6, 9), Time(5, 6, 8), Date(2021, 3, 4)},  // 2-second steps
        {Utc(1980, 1, 1, 0, 0, 0), Time(0, 0, 0), Date(1980, 1, 1)},
        {Utc(2107, 12, 31, 23, 59, 59), Time(23, 59, 58), Date(2107, 12, 31)},
        {Utc(1975, 6, 1, 12, 0, 0), Time(0, 0, 0), Date(1980, 1, 1)},       // clamped
        {Utc(2150, 6, 1, 12, 0, 0), Time(23, 59, 58), Date(2107, 12, 31)},  // clamped
    };
    MakeFile("F.BIN", "x");
    for (const Case& c : cases) {
        struct timespec times[2] = {{c.when, 0}, {c.when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Host("F.BIN").c_str(), times, 0), 0);
        FileHandle handle = OpenReadHandle("F.BIN");
        ASSERT_GE(handle, 0);
        // Starts with values that no row expects, so a call that reports success without filling
        // the stamp is noticed.
        FileStamp stamp = {1, 1};
        EXPECT_EQ(GetFileStamp(handle, &stamp), 0);
        EXPECT_EQ(stamp.time, c.time) << c.when;
        EXPECT_EQ(stamp.date, c.date) << c.when;
        CloseFileHandle(handle);
    }
}

TEST_F(HostStamps, SetStampSurvivesTheClose) {
    FileHandle handle = CreateWriteHandle("COPY.BIN");
    ASSERT_GE(handle, 0);
    Write(handle, "data");
    FileStamp stamp = {Time(13, 45, 30), Date(1994, 7, 15)};
    // The stamp is set after the data and must be the last change to the modification time. Bytes
    // that went out later, at the close, would move it to the present. The 30 seconds are even, so
    // the packed form loses nothing.
    EXPECT_EQ(SetFileStamp(handle, &stamp), 0);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    struct stat info;
    ASSERT_EQ(stat(Host("COPY.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, Utc(1994, 7, 15, 13, 45, 30));

    handle = OpenReadHandle("COPY.BIN");
    FileStamp back;
    ASSERT_EQ(GetFileStamp(handle, &back), 0);
    EXPECT_EQ(back.time, stamp.time);
    EXPECT_EQ(back.date, stamp.date);
    CloseFileHandle(handle);
    EXPECT_EQ(GetFileStamp(handle, &back), -1);
    EXPECT_EQ(SetFileStamp(handle, &stamp), -1);
}

// ------------------------------------------------- deleting and replacing

TEST_F(HostFiles, ReplaceRenamesInOneStep) {
    MakeFile("tovren.com", "old");
    MakeFile("NEW.TMP", "new");
    // The new contents take over the target's existing host name, tovren.com, so no second file in
    // upper case may appear.
    EXPECT_EQ(ReplaceFile("NEW.TMP", "TOVREN.COM"), 0);
    EXPECT_EQ(Contents("tovren.com"), "new");
    EXPECT_FALSE(Exists("TOVREN.COM"));
    EXPECT_FALSE(Exists("NEW.TMP"));

    MakeFile("NEXT.TMP", "fresh");
    // The source is found in the other case, and a target that does not exist yet gets its name in
    // upper case.
    EXPECT_EQ(ReplaceFile("next.tmp", "ABSENT.COM"), 0);
    EXPECT_EQ(Contents("ABSENT.COM"), "fresh");
    // A missing source must fail before the target is touched.
    EXPECT_EQ(ReplaceFile("GONE.TMP", "ABSENT.COM"), -1);
    EXPECT_EQ(Contents("ABSENT.COM"), "fresh");
}

TEST_F(HostFiles, ReplaceOverALinkReplacesTheLink) {
    MakeFile("elsewhere.bin", "not to be touched");
    ASSERT_EQ(symlink("elsewhere.bin", Host("TOVREN.COM").c_str()), 0);
    MakeFile("NEW.TMP", "driver");
    // Copying into TOVREN.COM would follow the link and overwrite elsewhere.bin, whereas a rename
    // puts the new file where the link was. lstat below proves that the name is no longer a link.
    EXPECT_EQ(ReplaceFile("NEW.TMP", "TOVREN.COM"), 0);
    struct stat info;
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
    // The name must be gone from the layer's view too, so a second delete fails and does not
    // report success again.
    EXPECT_EQ(DeleteFile("DEL.COM"), -1);
    EXPECT_EQ(DeleteFile("DIR.COM"), -1);
    EXPECT_TRUE(Exists("DIR.COM"));
}

}  // namespace
