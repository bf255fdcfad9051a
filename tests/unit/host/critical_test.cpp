// Disk-type failures through the critical-error entry, and the fault
// injection on the system-call table.
#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <setjmp.h>
#include <string.h>

#include <algorithm>

#include "platform/host/syscalls.h"
#include "tests/unit/host/host_fixture.h"
#include "ui/dialog.h"

namespace {

// Makes the host's services meet injected disk errors and checks what the critical-error entry
// does about them. When a disk-type error strikes and an entry is hooked, the service calls it and
// acts on the answer it leaves in hostCriticalAnswer: 1 repeats the call, 2 ends the program, 3
// fails the call. The entry and the end hook report back through the variables below, which the
// fixture sets afresh for each test. The last tests check the fault injection itself: its counting
// and its place in the system-call table.
int entryCalls;
uint8_t entryAnswer;
// Stays -1 as long as the program has not been ended.
int endStatus;
jmp_buf endJump;

void TestEntry() {
    ++entryCalls;
    hostCriticalAnswer = entryAnswer;
}

// Leaves the service by a jump back into the test, so the test program itself lives on. The test
// must have called setjmp on endJump first and must still be running.
void EndHook(int status) {
    endStatus = status;
    longjmp(endJump, 1);
}

// The answer starts out as retry; a test that needs another sets entryAnswer after SetUp. No entry
// is hooked here, so each test that needs one hooks it itself.
class CriticalErrors : public HostFolder {
protected:
    void SetUp() override {
        HostFolder::SetUp();
        entryCalls = 0;
        entryAnswer = AnswerRetryForTests;
        endStatus = -1;
        MakeFile("DRV.COM", "driver bytes");
    }
    static const uint8_t AnswerRetryForTests = 1;
};

TEST_F(CriticalErrors, RetryRepeatsTheCallUntilItSucceeds) {
    HookInterrupt(CriticalErrorVector, TestEntry);
    FileHandle handle = OpenReadHandle("DRV.COM");
    ASSERT_GE(handle, 0);
    // Sets the counts back to 0, so that the faults below strike reads 1 and 2 and the third gets
    // through. Each failure calls the entry once, which makes 2 entries and 3 reads.
    HostClearFaults();
    HostInjectFault("read", 1, false, EIO);
    HostInjectFault("read", 2, false, ENXIO);
    uint8_t buffer[32];
    EXPECT_EQ(ReadHandle(handle, buffer, sizeof buffer), 12);
    EXPECT_EQ(entryCalls, 2);
    EXPECT_EQ(HostCallCount("read"), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 12), "driver bytes");
    CloseFileHandle(handle);
}

TEST_F(CriticalErrors, EachDiskErrorKindRaisesTheEntry) {
    HookInterrupt(CriticalErrorVector, TestEntry);
    const int kinds[] = {EIO, ENXIO, ENOMEDIUM, ENODEV};
    for (int kind : kinds) {
        entryCalls = 0;
        // The fault is counted from the request, so it strikes the next open although earlier
        // rounds have already raised the count.
        HostInjectFault("open", 1, false, kind);
        FileHandle handle = OpenReadHandle("DRV.COM");
        EXPECT_GE(handle, 0) << kind;
        EXPECT_EQ(entryCalls, 1) << kind;
        CloseFileHandle(handle);
    }
}

TEST_F(CriticalErrors, OrdinaryRefusalsArePlainErrors) {
    HookInterrupt(CriticalErrorVector, TestEntry);
    struct Case {
        const char* call;
        int error;
    };
    // A read-only medium is no obstacle to reading, so EROFS belongs here for an open that reads;
    // the next test has it as critical for writing.
    const Case cases[] = {{"open", ENOENT}, {"open", EACCES}, {"open", EEXIST}, {"open", EROFS}};
    for (const Case& c : cases) {
        HostInjectFault(c.call, 1, false, c.error);
        EXPECT_LT(OpenReadHandle("DRV.COM"), 0) << c.error;
    }
    EXPECT_EQ(entryCalls, 0);
}

TEST_F(CriticalErrors, ReadOnlyMediumIsCriticalWhenWriting) {
    HookInterrupt(CriticalErrorVector, TestEntry);
    HostInjectFault("open", 1, false, EROFS);
    FileHandle handle = CreateWriteHandle("OUT.COM");
    EXPECT_GE(handle, 0);
    EXPECT_EQ(entryCalls, 1);
    // (The write of length 0 finds the end where it is, and asks the host
    // for nothing.)
    const char* calls[] = {"write", "futimens"};
    // Both faults can be requested ahead, since a fault waits for its own call. The create has
    // raised the entry once; the write and the stamp bring it to 3, the rename and the delete to
    // 5.
    for (const char* call : calls) HostInjectFault(call, 1, false, EROFS);
    uint8_t byte = 'x';
    EXPECT_EQ(WriteHandle(handle, &byte, 1), 1);
    EXPECT_EQ(WriteHandle(handle, &byte, 0), 0);
    FileStamp stamp = {0, 0x21};
    EXPECT_EQ(SetFileStamp(handle, &stamp), 0);
    EXPECT_EQ(entryCalls, 3);
    CloseFileHandle(handle);
    HostInjectFault("rename", 1, false, EROFS);
    EXPECT_EQ(ReplaceFile("OUT.COM", "NEW.COM"), 0);
    HostInjectFault("unlink", 1, false, EROFS);
    EXPECT_EQ(DeleteFile("NEW.COM"), 0);
    EXPECT_EQ(entryCalls, 5);
}

TEST_F(CriticalErrors, TerminateEndsTheProgramInsideTheCall) {
    HookInterrupt(CriticalErrorVector, TestEntry);
    entryAnswer = 2;
    HostOnEnd(EndHook);
    HostInjectFault("open", 1, true, EIO);
    // Volatile, because an ordinary local changed after setjmp has no dependable value once
    // longjmp has come back.
    volatile bool returned = false;
    if (setjmp(endJump) == 0) {
        OpenReadHandle("DRV.COM");
        returned = true;
    }
    EXPECT_FALSE(returned);
    EXPECT_EQ(endStatus, 2);
    EXPECT_EQ(entryCalls, 1);
}

TEST_F(CriticalErrors, OtherAnswersFailTheCall) {
    HookInterrupt(CriticalErrorVector, TestEntry);
    entryAnswer = 3;
    // The fault is persistent, so a wrongly repeated call would fail again and raise entryCalls
    // above 1.
    HostInjectFault("open", 1, true, EIO);
    EXPECT_LT(OpenReadHandle("DRV.COM"), 0);
    EXPECT_EQ(entryCalls, 1);
}

TEST_F(CriticalErrors, BeforeTheHookADiskErrorIsAPlainFailure) {
    HostInjectFault("open", 1, false, EIO);
    EXPECT_LT(OpenReadHandle("DRV.COM"), 0);
    EXPECT_EQ(entryCalls, 0);
    FileHandle handle = OpenReadHandle("DRV.COM");  // the fault was once only
    EXPECT_GE(handle, 0);
    CloseFileHandle(handle);
    HookInterrupt(CriticalErrorVector, TestEntry);
    // Hooking nullptr takes the entry away again, and a disk error is once more a plain failure.
    HookInterrupt(CriticalErrorVector, nullptr);
    HostInjectFault("open", 1, false, EIO);
    EXPECT_LT(OpenReadHandle("DRV.COM"), 0);
    EXPECT_EQ(entryCalls, 0);
}

// The layer's own clean-up runs under a QuietSyscalls guard (a signal
// handler may run it): a disk error there is a plain failure, guards nest,
// and the entry is raised again once the last one has gone.
TEST_F(CriticalErrors, NoEntryWhileAQuietGuardLives) {
    HookInterrupt(CriticalErrorVector, TestEntry);
    struct stat info;
    {
        QuietSyscalls outer;
        {
            QuietSyscalls inner;
            HostInjectFault("lstat", 1, false, EIO);
            EXPECT_NE(SysLstat(AT_FDCWD, root.c_str(), &info), 0);
            EXPECT_EQ(errno, EIO);
        }
        // The inner guard has gone, but the outer one still keeps the entry quiet.
        HostInjectFault("lstat", 1, false, EIO);
        EXPECT_NE(SysLstat(AT_FDCWD, root.c_str(), &info), 0);
    }
    EXPECT_EQ(entryCalls, 0);
    // With no guard left the entry is called, answers retry, and the repeated call succeeds.
    HostInjectFault("lstat", 1, false, EIO);
    EXPECT_EQ(SysLstat(AT_FDCWD, root.c_str(), &info), 0);
    EXPECT_EQ(entryCalls, 1);
}

// The entry itself meets a disk error: DOS does not call it again.
void EntryThatTouchesTheDisk() {
    ++entryCalls;
    SwitchDirectory("\\");
    hostCriticalAnswer = 1;
}

TEST_F(CriticalErrors, NoEntryInsideTheEntry) {
    HookInterrupt(CriticalErrorVector, EntryThatTouchesTheDisk);
    HostInjectFault("stat", 1, false, EIO);
    HostInjectFault("stat", 2, false, EIO);
    EXPECT_EQ(SwitchDirectory("\\"), 0);
    EXPECT_EQ(entryCalls, 1);
    // The first stat fails and calls the entry; the second, made inside the entry, fails without
    // calling it again; the third is the retry of the first and succeeds.
    EXPECT_EQ(HostCallCount("stat"), 3);
}

TEST_F(CriticalErrors, DiskErrorDuringASearchIsRetried) {
    HookInterrupt(CriticalErrorVector, TestEntry);
    MakeFile("B.COM", "x");
    HostInjectFault("readdir", 2, false, EIO);
    MatchRecord record;
    int found = 0;
    for (int r = SearchFirstMatch("*.COM", 0, &record); r == 0; r = SearchNextMatch(&record)) ++found;
    // DRV.COM from the fixture and B.COM: the retried folder read neither loses a file nor lists
    // one twice.
    EXPECT_EQ(found, 2);
    EXPECT_EQ(entryCalls, 1);
}

// A terminate answer while a lookup reads its folder ends the run inside
// readdir: what the lookup held open is let go with the drives.
TEST_F(CriticalErrors, ATerminateInsideALookupLeavesNoDescriptorOpen) {
    // No upper-case spelling: the lookup reads the folder for another.
    MakeFile("tovren.com", "x");
    // Lets go of what the fixture opened, so that the descriptors counted next are a clean base.
    // It also removes hooks and captures, which is why they are set after it.
    HostResetForTests();
    int before = OpenDescriptors();
    HostMapDrives(root.c_str(), (root + "/SETUP.EXE").c_str());
    HookInterrupt(CriticalErrorVector, TestEntry);
    entryAnswer = 2;  // terminate
    HostOnEnd(EndHook);
    std::string err;
    HostCaptureStdErr(&err);
    HostClearFaults();
    HostInjectFault("readdir", 1, false, EIO);
    if (setjmp(endJump) == 0) GetFileAttributes("TOVREN.COM");
    EXPECT_EQ(endStatus, 2);
    EXPECT_EQ(entryCalls, 1);
    EXPECT_NE(err.find(strerror(EIO)), std::string::npos) << err;
    // Must come before the count, since the descriptors are let go here. It also ends the capture
    // into err while that string still exists.
    HostResetForTests();
    EXPECT_EQ(OpenDescriptors(), before);
}

// The program's own entry hands the dialog's answer to the layer.
TEST_F(CriticalErrors, TheProgramsEntryAnswersWithTheDialog) {
    HostResetConsole();
    HostScriptKeys("r");
    SetCriticalErrorDialog(DiskErrorDialog);
    HookInterrupt(CriticalErrorVector, CriticalErrorEntry);
    HostOnEnd(EndHook);
    HostInjectFault("open", 1, false, EIO);
    FileHandle handle = -1;
    // Should the dialog end the program instead, control comes back here and endStatus no longer
    // holds -1.
    if (setjmp(endJump) == 0) handle = OpenReadHandle("DRV.COM");
    EXPECT_EQ(endStatus, -1);
    EXPECT_EQ(hostCriticalAnswer, 1);
    EXPECT_GE(handle, 0);
    EXPECT_EQ(HostCallCount("open"), 2);
    CloseFileHandle(handle);
}

using FaultInjection = HostFolder;

TEST_F(FaultInjection, TheNthCallFailsOnceOrFromThenOn) {
    MakeFile("A.COM", "x");
    struct Case {
        int nth;
        bool persistent;
        const char* pattern;  // per open: o = opened, x = failed
    };
    const Case cases[] = {
        {1, false, "xooo"},
        {3, false, "ooxo"},
        {2, true, "oxxx"},
    };
    for (const Case& c : cases) {
        HostClearFaults();
        HostInjectFault("open", c.nth, c.persistent, EACCES);
        std::string seen;
        for (int i = 0; i < 4; ++i) {
            FileHandle handle = OpenReadHandle("A.COM");
            seen += handle >= 0 ? 'o' : 'x';
            if (handle >= 0) CloseFileHandle(handle);
        }
        EXPECT_EQ(seen, c.pattern) << c.nth << c.persistent;
        EXPECT_EQ(HostCallCount("open"), 4);
        // A failed open yields no handle and so needs no close: "ooxo" means 4 opens but 3 closes.
        EXPECT_EQ(HostCallCount("close"), static_cast<int>(std::count(seen.begin(), seen.end(), 'o')));
    }
}

TEST_F(FaultInjection, CountsStartAfterTheRequest) {
    MakeFile("A.COM", "x");
    for (int i = 0; i < 3; ++i) CloseFileHandle(OpenReadHandle("A.COM"));
    EXPECT_EQ(HostCallCount("open"), 3);
    // Three opens are already counted, so the fault is set for number 3 + 1 = 4, the very next
    // one.
    HostInjectFault("open", 1, false, EACCES);
    EXPECT_LT(OpenReadHandle("A.COM"), 0);
    EXPECT_EQ(HostCallCount("open"), 4);
    EXPECT_EQ(HostCallCount("nonsense"), 0);
    HostClearFaults();
    EXPECT_EQ(HostCallCount("open"), 0);
    FileHandle handle = OpenReadHandle("A.COM");
    EXPECT_GE(handle, 0);
    CloseFileHandle(handle);
}

int tableOpens;
// Stands in for the real open: it counts the call and then carries it out, so the services still
// get working descriptors.
int CountingOpen(int folder, const char* path, int flags, mode_t mode) {
    ++tableOpens;
    return openat(folder, path, flags, mode);
}

TEST_F(FaultInjection, CallsGoThroughTheTable) {
    MakeFile("A.COM", "x");
    tableOpens = 0;
    hostSyscalls.open = CountingOpen;
    FileHandle handle = OpenReadHandle("A.COM");
    EXPECT_GE(handle, 0);
    CloseFileHandle(handle);
    TextStream* stream = OpenReadStream("A.COM");
    CloseStream(stream);
    CloseFileHandle(CreateWriteHandle("B.COM"));
    // One open each for the read handle, the read stream and the created file.
    EXPECT_EQ(tableOpens, 3);
    // Puts the real open back; hostSyscalls is shared by the whole test program.
    HostClearFaults();
    EXPECT_EQ(hostSyscalls.open, hostRealSyscalls.open);
}

}  // namespace
