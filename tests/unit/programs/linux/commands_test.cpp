// --list, --install and --query in-process, where faults can be injected:
// a disk error is answered as terminate (status 2) with its message on
// standard error, and nothing half-written stays behind; --query's answers
// for what TOVREN.COM may be.
#include <errno.h>
#include <setjmp.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "catalogue/catalogue.h"
#include "programs/linux/commands.h"
#include "setup/flow.h"
#include "tests/unit/host/host_fixture.h"
#include "tests/unit/support.h"

namespace {

using testsupport::DriverBytes;

int endStatus;
jmp_buf endJump;
void EndHook(int status) {
    endStatus = status;
    longjmp(endJump, 1);
}

class Commands : public HostFolder {
protected:
    void SetUp() override {
        HostFolder::SetUp();
        MakeFile("A.COM", DriverBytes("First driver"));
        MakeFile("B.COM", DriverBytes("Second driver"));
        HostOnEnd(EndHook);
        // As in the program: these modes save no screen.
        ScreenSave = nullptr;
    }

    void TearDown() override { HostFolder::TearDown(); }

    // The status the command returns or ends the program with, and what it
    // wrote on standard error (and standard output).
    int Run(ProgramMode mode, const char* name, std::string* err, std::string* out = nullptr, int* reads = nullptr) {
        CommandLine line;
        line.mode = mode;
        line.name = name;
        line.dir = root.c_str();
        endStatus = -1;
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        int status;
        if (setjmp(endJump) == 0) {
            status = RunCommand(line, "tovren-setup");
        } else {
            status = endStatus;
        }
        std::string written = ::testing::internal::GetCapturedStdout();
        if (out) *out = written;
        *err = ::testing::internal::GetCapturedStderr();
        if (reads) *reads = HostCallCount("read") + HostCallCount("pread");
        for (const char* call : {"open", "read"}) callsMade[call] = HostCallCount(call);
        HostClearFaults();
        return status;
    }

    // The calls of each kind the last run made.
    std::map<std::string, int> callsMade;
};

TEST_F(Commands, InstallCopiesTheNamedDriver) {
    std::string err;
    EXPECT_EQ(Run(ProgramMode::Install, "b.com", &err), 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Contents("TOVREN.COM"), DriverBytes("Second driver"));
}

TEST_F(Commands, ADiskErrorWhileListingTerminates) {
    HostInjectFault("pread", 1, true, EIO);  // the header reads
    std::string err;
    EXPECT_EQ(Run(ProgramMode::List, nullptr, &err), 2);
    EXPECT_NE(err.find("Input/output error"), std::string::npos) << err;
}

// The copy's two ways: by reads and writes alone, and by the file system
// (FICLONE declined, as most file systems do, and copy_file_range).
struct CopyPath {
    const char* label;
    bool readWriteOnly;
    const char* call;  // where the fault strikes
};
const CopyPath copyPaths[] = {
    {"reads and writes", true, "write"},
    {"copy_file_range", false, "copy_file_range"},
};

void TakePath(const CopyPath& path) {
    HostCopyByReadAndWrite(path.readWriteOnly);
    if (!path.readWriteOnly) HostInjectFault("ficlone", 1, true, EOPNOTSUPP);
}

TEST_F(Commands, ADiskErrorWhileInstallingTerminatesAndLeavesNothing) {
    for (const CopyPath& path : copyPaths) {
        SCOPED_TRACE(path.label);
        TakePath(path);
        HostInjectFault(path.call, 1, true, EIO);
        std::string err;
        EXPECT_EQ(Run(ProgramMode::Install, "A.COM", &err), 2);
        // The answer, then the file the failed write was for, and why.
        EXPECT_EQ(err, "Installation terminated!\ntovren-setup: " + root + "/TOVREN.$$$: Input/output error\n");
        EXPECT_FALSE(Exists("TOVREN.COM"));
        EXPECT_FALSE(Exists("TOVREN.$$$"));
    }
}

TEST_F(Commands, AFailureThatIsNoDiskErrorFailsTheCopy) {
    for (const CopyPath& path : copyPaths) {
        SCOPED_TRACE(path.label);
        TakePath(path);
        HostInjectFault(path.call, 1, false, ENOSPC);  // the copy's one write
        std::string err;
        EXPECT_EQ(Run(ProgramMode::Install, "A.COM", &err), 1);
        EXPECT_EQ(err, "tovren-setup: " + root + "/TOVREN.$$$: No space left on device\n");
        EXPECT_FALSE(Exists("TOVREN.COM"));
        EXPECT_FALSE(Exists("TOVREN.$$$"));
    }
}

// One reason for one failure: a search that cannot read its folder says
// why, and nothing more is said of the driver it did not find, neither by
// --install (the scan's search) nor by the copy (its own search).
TEST_F(Commands, ASearchThatCannotReadItsFolderIsToldOnce) {
    const std::string folderFailed = "tovren-setup: " + root + ": Permission denied\n";
    struct Case {
        const char* what;
        const char* call;  // what fails (null: nothing), and its count from the start
        int nth;
        const char* name;
        const char* out;
        std::string err;
    };
    const Case cases[] = {
        {"the scan's search, at its start", "opendir", 1, "B.COM", "", folderFailed},
        {"the scan's search, midway", "readdir", 2, "B.COM", "", folderFailed},
        {"the copy's search, at its start", "opendir", 2, "B.COM", "Driver installation failed.\n", folderFailed},
        // A search that ran through the folder: the name is no driver there.
        {"no failure", nullptr, 0, "NONE.COM", "", "tovren-setup: \"NONE.COM\" is not a driver in " + root + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.call) HostInjectFault(c.call, c.nth, false, EACCES);
        std::string err, out;
        EXPECT_EQ(Run(ProgramMode::Install, c.name, &err, &out), 1);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
        EXPECT_FALSE(Exists("TOVREN.COM"));
    }
}

// A file system that gives fewer bytes than asked (FUSE with direct I/O):
// only a read that gives none ends a file, so the list and the installed
// bytes are those of whole reads.  Whole reads cost a candidate at least as
// long as the header one read.
TEST_F(Commands, ShortReadsAreNoEndOfTheFile) {
    // A description with a carriage return (dropped: the description takes
    // a byte past the header) in a driver larger than the copy's block.
    std::string large = DriverBytes("Large\rdriver");
    large += std::string(70000, '\x90');
    MakeFile("C.COM", large);
    HostCopyByReadAndWrite(true);
    std::string wholeList, err;
    int reads = 0;
    ASSERT_EQ(Run(ProgramMode::List, nullptr, &err, &wholeList, &reads), 0);
    EXPECT_EQ(wholeList, "A.COM\tFirst driver\nC.COM\tLargedriver\nB.COM\tSecond driver\n");
    EXPECT_EQ(reads, 3);
    for (size_t most : {1, 8}) {
        SCOPED_TRACE("reads of at most " + std::to_string(most) + " bytes");
        std::string out;
        HostShortenReads(most);
        EXPECT_EQ(Run(ProgramMode::List, nullptr, &err, &out), 0);
        EXPECT_EQ(out, wholeList);
        EXPECT_EQ(err, "");
        HostCopyByReadAndWrite(true);
        HostShortenReads(most);
        EXPECT_EQ(Run(ProgramMode::Install, "C.COM", &err), 0);
        EXPECT_EQ(err, "");
        // (Not the bytes themselves in a failure: there are 70,000 of them.)
        std::string installed = Contents("TOVREN.COM");
        EXPECT_TRUE(installed == large) << installed.size() << " bytes installed of " << large.size();
        remove((root + "/TOVREN.COM").c_str());
    }
}

// The heap too small for the list, from the start or once it has to grow:
// the fatal message the interactive run puts on the console is said on
// standard error, as the program's other messages are; nothing on standard
// output, nothing installed.
TEST_F(Commands, AnExhaustedHeapIsSaidOnStandardError) {
    for (ProgramMode mode : {ProgramMode::List, ProgramMode::Install}) {
        for (long budget : {0L, static_cast<long>(SoundRecordSize)}) {
            SCOPED_TRACE((mode == ProgramMode::List ? "--list, budget " : "--install, budget ") +
                         std::to_string(budget));
            HostSetHeapBudget(budget);
            std::string err, out;
            EXPECT_EQ(Run(mode, "A.COM", &err, &out), 1);
            HostSetHeapBudget(-1);
            EXPECT_EQ(err, "tovren-setup: Not Enough Memory for SoundList!\n");
            EXPECT_EQ(out, "");
            EXPECT_FALSE(Exists("TOVREN.COM"));
            EXPECT_FALSE(Exists("TOVREN.$$$"));
            HostReleaseHeap();
        }
    }
}

// What TOVREN.COM may be, and what --query answers: the listed driver whose
// bytes it has (its own date is not compared), or why none.  The list is
// A.COM "First driver", B.COM "Second driver".
enum class Entry { None, File, Folder, Link };

struct QueryCase {
    const char* label;
    Entry entry;
    const char* name;   // of the file or folder made; a link's target
    std::string bytes;  // of the file, dated a day before the drivers
    int status;
    const char* out;
    const char* err;  // after "tovren-setup: <the folder>: "
};

const std::string Second = DriverBytes("Second driver");
const char NotListed[] = "TOVREN.COM is the TOVREN driver \"Second driver\", not one of the drivers listed";

const QueryCase QueryCases[] = {
    {"Nothing", Entry::None, "", "", 1, "", "no TOVREN.COM installed"},
    {"ACopyWithItsOwnDate", Entry::File, "TOVREN.COM", Second, 0, "B.COM\tSecond driver\n", nullptr},
    {"ALowerCaseName", Entry::File, "tovren.com", DriverBytes("First driver"), 0, "A.COM\tFirst driver\n",
     nullptr},
    {"ALinkToADriver", Entry::Link, "B.COM", "", 0, "B.COM\tSecond driver\n", nullptr},
    {"AnotherDriver", Entry::File, "TOVREN.COM", DriverBytes("Third driver"), 1, "",
     "TOVREN.COM is the TOVREN driver \"Third driver\", not one of the drivers listed"},
    {"ADriverWithMoreAfterIt", Entry::File, "TOVREN.COM", Second + "x", 1, "", NotListed},
    {"ADriverWithItsLastByteChanged", Entry::File, "TOVREN.COM", Second.substr(0, Second.size() - 1) + "\x01",
     1, "", NotListed},
    {"ADriversFirstPart", Entry::File, "TOVREN.COM", Second.substr(0, 52), 1, "", NotListed},
    {"NoDriver", Entry::File, "TOVREN.COM", "not a driver\n", 1, "", "TOVREN.COM is not a TOVREN driver"},
    {"AnEmptyFile", Entry::File, "TOVREN.COM", "", 1, "", "TOVREN.COM is not a TOVREN driver"},
    {"AFolder", Entry::Folder, "TOVREN.COM", "", 1, "", "no TOVREN.COM installed"},
    {"ADanglingLink", Entry::Link, "MISSING.COM", "", 1, "", "no TOVREN.COM installed"},
};

class Query : public Commands, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(Query, Answers) {
    const QueryCase& c = GetParam();
    switch (c.entry) {
        case Entry::None:
            break;
        case Entry::File: {
            MakeFile(c.name, c.bytes);
            time_t before = time(nullptr) - 86400;
            struct timespec times[2] = {{before, 0}, {before, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, Host(c.name).c_str(), times, 0), 0);
            break;
        }
        case Entry::Folder:
            MakeDir(c.name);
            break;
        case Entry::Link:
            ASSERT_EQ(symlink(c.name, Host("TOVREN.COM").c_str()), 0);
            break;
    }
    std::string err, out;
    EXPECT_EQ(Run(ProgramMode::Query, nullptr, &err, &out), c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err ? "tovren-setup: " + root + ": " + c.err + "\n" : "");
}

INSTANTIATE_TEST_SUITE_P(TovrenCom, Query, ::testing::ValuesIn(QueryCases),
                         [](const ::testing::TestParamInfo<QueryCase>& info) {
                             return std::string(info.param.label);
                         });

// Two drivers with the same bytes: the first of them in the list's order.
TEST_F(Commands, QueryNamesTheFirstOfDriversAlike) {
    MakeFile("Z.COM", DriverBytes("First driver"));
    MakeFile("TOVREN.COM", DriverBytes("First driver"));
    std::string err, listed, out;
    ASSERT_EQ(Run(ProgramMode::List, nullptr, &err, &listed), 0);
    std::string first = listed.substr(0, listed.find('\n') + 1);
    ASSERT_TRUE(first == "A.COM\tFirst driver\n" || first == "Z.COM\tFirst driver\n") << listed;
    EXPECT_EQ(Run(ProgramMode::Query, nullptr, &err, &out), 0);
    EXPECT_EQ(out, first);
    EXPECT_EQ(err, "");
}

// A search that could not read its folder has said so: TOVREN.COM, a copy
// of a driver the search may have missed, is not said to be none of them;
// what does not depend on the search still is.
TEST_F(Commands, QueryAfterASearchThatCannotReadItsFolder) {
    const std::string folderFailed = "tovren-setup: " + root + ": Permission denied\n";
    struct Case {
        const char* what;
        std::string bytes;  // of TOVREN.COM
        std::string err;
    };
    const Case cases[] = {
        {"an unlisted driver", DriverBytes("Third driver"), folderFailed},
        {"no driver", "text\n", folderFailed + "tovren-setup: " + root + ": TOVREN.COM is not a TOVREN driver\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeFile("TOVREN.COM", c.bytes);
        HostInjectFault("opendir", 1, false, EACCES);
        std::string err, out;
        EXPECT_EQ(Run(ProgramMode::Query, nullptr, &err, &out), 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.err);
    }
}

// A failure once the list is made, as TOVREN.COM is read: a disk error
// ends the run as with --list (status 2); a file that cannot be opened
// is said, status 1.  Either names the file as the folder spells it.
TEST_F(Commands, QueryAfterAFailureReadingTovrenCom) {
    struct Fault {
        const char* call;
        int error;
        bool disk;
        int status;
    };
    for (const char* name : {"TOVREN.COM", "tovren.com"}) {
        for (const Fault& fault : {Fault{"read", EIO, true, 2}, Fault{"open", EACCES, false, 1}}) {
            SCOPED_TRACE(std::string(name) + ", " + fault.call);
            MakeFile(name, DriverBytes("First driver"));
            std::string err, out;
            ASSERT_EQ(Run(ProgramMode::List, nullptr, &err, &out), 0);
            // The first such call after those the scan makes.
            HostInjectFault(fault.call, callsMade[fault.call] + 1, fault.disk, fault.error);
            EXPECT_EQ(Run(ProgramMode::Query, nullptr, &err, &out), fault.status);
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find("/" + std::string(name) + ": " + strerror(fault.error)), std::string::npos)
                << err;
            ASSERT_EQ(unlink(Host(name).c_str()), 0);
        }
    }
}

}  // namespace
