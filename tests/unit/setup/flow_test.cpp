// Whole runs of the program in-process: a folder of drivers, scripted keys,
// standard output captured, and the screen read back while the program
// waits for a key.
#include <sys/stat.h>

#include "platform/host/startup.h"
#include "platform/services.h"
#include "programs/linux/invocation.h"
#include "setup/flow.h"
#include "setup/routines.h"
#include "tests/unit/support.h"

using namespace testsupport;

namespace {

const std::string Down("\0P", 2), Enter("\r"), Escape("\x1b");

struct Watcher {
    int waits = 0;
    int dialogs = 0;
    int selectionScreens = 0;
    std::function<void()> onFirstWait;
    static void Observe(void* self) {
        Watcher* w = static_cast<Watcher*>(self);
        if (w->waits++ == 0 && w->onFirstWait) w->onFirstWait();
        if (Text(11, 29, 53) == "A disk error has occured!") ++w->dialogs;
        if (Text(3, 23, 59) == "Digitized Sound Driver Selection Menu") ++w->selectionScreens;
    }
};

class FlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostResetForTests();
        std::filesystem::create_directory(start / "PROG");
        HostMapDrives(start.path().c_str(), (start / "PROG/SETUP").c_str());
        // The user's screen: a prompt on row 4, the cursor behind it.
        MoveCursor(1, 4);
        WriteText("C:\\>setup");
        HostCaptureStdOut(&output);
        HostCaptureStdErr(&errors);
        HostOnKeyWait(&Watcher::Observe, &watcher);
    }
    void TearDown() override {
        HostResetForTests();
        ScreenSave = nullptr;
    }

    void AddDrivers(int count) {
        for (int i = 0; i < count; ++i) {
            std::string name = start / ("PROG/DRV" + std::to_string(i) + ".COM");
            WriteFile(name, DriverBytes("Sound driver " + std::string(1, static_cast<char>('T' - i))));
        }
    }
    // The driver the list shows third: descriptions sort by their letter.
    std::string Third() { return ReadFile(start / "PROG/DRV17.COM"); }
    std::string Installed() { return ReadFile(start / "PROG/TOVREN.COM"); }

    // Runs the program; its exit status, however it ended.
    int Run(const std::string& keys) {
        HostScriptKeys(keys);
        int status = -1;
        int ended = RunUntilEnd([&] { status = RunSetup(); });
        return ended == -1 ? status : ended;
    }

    void ExpectUserScreenBack(const std::vector<uint8_t>& before, const TextState& state) {
        EXPECT_EQ(before, Screen());
        EXPECT_TRUE(SameState(state, CurrentState()));
        EXPECT_EQ(CursorNormal, HostCursorShape());
    }

    // The line standard error gets for a failure on a file of the program's
    // folder (or on the folder itself, for "").
    std::string Reason(const std::string& name, const std::string& reason) {
        std::string folder = std::filesystem::canonical(start.path()).string() + "/PROG";
        return "tovren-setup: " + (name.empty() ? folder : folder + "/" + name) + ": " + reason + "\n";
    }

    TempFolder start;
    std::string output;
    std::string errors;
    Watcher watcher;
};

TEST_F(FlowTest, NoDriversLeaveTheScreenAloneAndSaySo) {
    std::vector<uint8_t> before = Screen();
    TextState state = CurrentState();
    EXPECT_EQ(1, Run(""));
    EXPECT_EQ("No sound drivers found.\n", output);
    EXPECT_EQ(0, watcher.waits);
    ExpectUserScreenBack(before, state);
}

TEST_F(FlowTest, EscCancelsWithoutWritingAFile) {
    AddDrivers(20);
    std::vector<uint8_t> before = Screen();
    TextState state = CurrentState();
    EXPECT_EQ(1, Run(Down + Escape));
    EXPECT_EQ("No driver selected.\n", output);
    EXPECT_FALSE(Exists(start / "PROG/TOVREN.COM"));
    EXPECT_EQ(3, watcher.waits);
    EXPECT_EQ(watcher.waits, watcher.selectionScreens);
    ExpectUserScreenBack(before, state);
}

TEST_F(FlowTest, TheSelectionScreen) {
    AddDrivers(20);
    watcher.onFirstWait = [] {
        EXPECT_EQ(0x1F, AttributeAt(10, 12));
        EXPECT_EQ(218, CharAt(1, 1));
        EXPECT_EQ(217, CharAt(80, 25));
        std::string title = Text(1, 2, 79);
        EXPECT_NE(std::string::npos, title.find(" TOVREN Sound Driver Setup"));
        EXPECT_EQ("Press ESC to cancel DEMO.", Text(24, 29, 53));
        EXPECT_EQ(" Sound Drivers Available ", Text(6, 28, 52));
        EXPECT_EQ(201, CharAt(16, 6));
        EXPECT_EQ(188, CharAt(63, 20));
        EXPECT_TRUE(RowHasAttribute(7, 17, 62, 0x0F));
        EXPECT_EQ("Sound driver A", Text(7, 34, 47));
        EXPECT_EQ(" MORE ", Text(20, 19, 24));
        EXPECT_EQ(CursorHidden, HostCursorShape());
    };
    EXPECT_EQ(1, Run(Escape));
    EXPECT_EQ(1, watcher.waits);
}

TEST_F(FlowTest, EnterInstallsTheChosenDriverSilently) {
    AddDrivers(20);
    std::vector<uint8_t> before = Screen();
    TextState state = CurrentState();
    EXPECT_EQ(1, Run(Down + Down + Enter));
    EXPECT_EQ("", output);
    EXPECT_EQ(Third(), Installed());
    ExpectUserScreenBack(before, state);
    char directory[DirectoryBufferSize];
    QueryCurrentDir(directory);
    EXPECT_STREQ("C:\\", directory);
}

TEST_F(FlowTest, AFailedInstallationIsReportedAndKeepsTheOldDriver) {
    AddDrivers(20);
    WriteFile(start / "PROG/TOVREN.COM", "old driver");
    chmod((start / "PROG/TOVREN.COM").c_str(), 0444);
    EXPECT_EQ(1, Run(Down + Down + Enter));
    EXPECT_EQ("Driver installation failed.\n", output);
    EXPECT_EQ(Reason("TOVREN.COM", "read-only, left as it is"), errors);
    EXPECT_EQ("old driver", Installed());
}

TEST_F(FlowTest, AFailedChangeBackGivesStatusZero) {
    AddDrivers(3);
    std::filesystem::create_directory(start / "WORK");
    ASSERT_EQ(0, SwitchDirectory("WORK"));
    watcher.onFirstWait = [this] { std::filesystem::remove(start / "WORK"); };
    EXPECT_EQ(0, Run(Escape));
    EXPECT_EQ("No driver selected.\n", output);
}

// The program's folder is opened again when the run enters it: when that
// open fails, the run ends as it does when the folder cannot be opened at
// the start, with nothing drawn, scanned or installed, and never goes on
// in the folder it was started in.
TEST_F(FlowTest, AProgramFolderThatCannotBeEnteredEndsTheRun) {
    AddDrivers(3);
    WriteFile(start / "HERE.COM", DriverBytes("In the starting folder"));
    HostSetFolderLostText(MapFailureText(HostProgramFolderUnopened));  // as main() does
    std::vector<uint8_t> before = Screen();
    for (int error : {EIO, ENOENT, EACCES}) {
        SCOPED_TRACE(error);
        output.clear();
        HostClearFaults();
        HostMapDrives(start.path().c_str(), (start / "PROG/SETUP").c_str());
        HostInjectFault("openfolder", 1, false, error);
        EXPECT_EQ(1, Run(Enter));
        EXPECT_EQ("Setup cannot open the folder it was loaded from.\n", output);
        EXPECT_EQ(Reason("", strerror(error)), errors);
        errors.clear();
        EXPECT_EQ(0, watcher.waits);
        EXPECT_FALSE(Exists(start / "TOVREN.COM"));
        EXPECT_FALSE(Exists(start / "PROG/TOVREN.COM"));
        EXPECT_EQ(before, Screen());
        HostReleaseHeap();
        ScreenSave = nullptr;
    }
}

// The program on a drive of its own: the run works there and ends back on
// the starting drive and directory.
TEST_F(FlowTest, StartedFromAnotherDrive) {
    TempFolder programFolder;
    WriteFile(programFolder / "ONE.COM", DriverBytes("Only driver"));
    std::filesystem::create_directory(start / "HOME");
    HostMapDrives(start.path().c_str(), (programFolder / "SETUP").c_str());
    ASSERT_EQ(0, SwitchDirectory("HOME"));
    EXPECT_EQ(1, Run(Enter));
    EXPECT_EQ(ReadFile(programFolder / "ONE.COM"), ReadFile(programFolder / "TOVREN.COM"));
    char directory[DirectoryBufferSize];
    QueryCurrentDir(directory);
    EXPECT_STREQ("C:\\HOME", directory);
}

TEST_F(FlowTest, NoMemoryForTheScreenSaveStopsBeforeDrawing) {
    AddDrivers(3);
    std::vector<uint8_t> before = Screen();
    HostSetHeapBudget(100);
    EXPECT_EQ(1, Run(Enter));
    EXPECT_NE(std::string::npos, output.find("memory"));
    EXPECT_EQ(before, Screen());
    EXPECT_EQ(0, watcher.waits);
}

// Disk errors from the scan on raise the dialog; a retry after the fault
// has cleared goes on as if nothing happened.
TEST_F(FlowTest, ADiskErrorDuringTheScanIsRetried) {
    AddDrivers(20);
    HostInjectFault("open", 1, false, EIO);
    EXPECT_EQ(1, Run("r" + Down + Down + Enter));
    EXPECT_EQ(1, watcher.dialogs);
    EXPECT_EQ(Third(), Installed());
    EXPECT_EQ("", output);
    EXPECT_EQ("", errors);
}

// The faults of these two strike the copy's writes: the copy is made by
// reads and writes alone.  The other way has its own tests (copy_test.cpp).
TEST_F(FlowTest, ADiskErrorDuringTheCopyIsRetried) {
    AddDrivers(20);
    HostCopyByReadAndWrite(true);
    watcher.onFirstWait = [] { HostInjectFault("write", 1, false, EIO); };
    EXPECT_EQ(1, Run(Down + Down + Enter + "r"));
    EXPECT_EQ(1, watcher.dialogs);
    EXPECT_EQ(Third(), Installed());
}

TEST_F(FlowTest, APersistentDiskErrorAsksAgainUntilEsc) {
    AddDrivers(20);
    WriteFile(start / "PROG/TOVREN.COM", "old driver");
    HostCopyByReadAndWrite(true);
    watcher.onFirstWait = [] { HostInjectFault("write", 1, true, EIO); };
    EXPECT_EQ(2, Run(Down + Down + Enter + "rr" + Escape));
    EXPECT_EQ(3, watcher.dialogs);
    EXPECT_EQ("old driver", Installed());
    EXPECT_FALSE(Exists(start / "PROG/TOVREN.$$$"));
    EXPECT_EQ("", output);
    EXPECT_NE(std::string::npos, Text(4, 1, 80).find("Installation terminated!"));
    // Why, once the dialog has ended the run; not for the tries before.
    EXPECT_EQ(Reason("TOVREN.$$$", strerror(EIO)), errors);
}

}  // namespace
