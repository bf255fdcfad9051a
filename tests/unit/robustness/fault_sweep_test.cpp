// Every failure point of a whole installation run, one at a time: the nth
// call of each system call fails (n = 1, 2, 3 ... until a run no longer
// reaches it), with a disk error answered by retry, a disk error answered
// by terminate, and the plain failures EACCES and ENOSPC.  Whatever fails,
// the run ends in one of its own ways and no driver is lost:
//
// - status 1; 2 only after a terminate answer; 0 only when the final change
//   back (a stat of the starting directory) was what failed;
// - TOVREN.COM is the old driver, byte for byte with its old time, or a
//   complete copy of one driver with that driver's time;
// - no temporary file (TOVREN.$$$, TOVREN.$01 ...) is left beside it;
// - a copy that did not happen is reported unless the run was terminated,
//   and its reason is said on standard error in either case.
//
// With TOVREN_SWEEP_TABLE=1 in the environment the sweep prints a table of
// points and outcomes (bench/fault-sweep).
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <map>

#include "platform/host/startup.h"
#include "platform/host/testing.h"
#include "platform/services.h"
#include "programs/linux/invocation.h"
#include "setup/flow.h"
#include "tests/unit/support.h"

using namespace testsupport;

namespace {

enum Mode { RetryDiskError, TerminateDiskError, AccessDenied, DiskFull, Modes };
const char* const ModeNames[Modes] = {"EIO, retry", "EIO, terminate", "EACCES", "ENOSPC"};
const int ModeErrors[Modes] = {EIO, EIO, EACCES, ENOSPC};

const std::string OldDriver = "the old driver, which must survive";
const int DriverCount = 3;
const size_t DriverSize = 150000;  // three copy blocks

// Answers the program's key waits: the picker gets Down, Down, Enter; the
// disk-error dialog gets R or Esc.  One key is fed per wait, so an extended
// key's two bytes are never split by a new script.
struct KeyFeeder {
    Mode mode = RetryDiskError;
    int dialogs = 0;
    int pickerKeys = 0;
    int leftover = 0;
    static void Observe(void* self) { static_cast<KeyFeeder*>(self)->Next(); }
    void Next() {
        if (leftover > 0) {
            --leftover;
            return;
        }
        if (Text(11, 29, 53) == "A disk error has occured!") {
            ++dialogs;
            // A retry that keeps failing would ask for ever: give up at last.
            bool retry = mode != TerminateDiskError && dialogs < 8;
            HostScriptKeys(retry ? "r" : "\x1b");
            return;
        }
        static const std::string keys[] = {std::string("\0P", 2), std::string("\0P", 2), "\r"};
        std::string key = pickerKeys < 3 ? keys[pickerKeys] : "\x1b";
        ++pickerKeys;
        HostScriptKeys(key);
        leftover = static_cast<int>(key.size()) - 1;
    }
};

struct Outcome {
    int status = -1;
    bool installed = false;  // TOVREN.COM is a complete copy of a driver
    bool kept = false;       // TOVREN.COM is the old driver
    bool temporaryLeft = false;
    bool reached = false;    // the fault struck
    int dialogs = 0;
    std::string output;
    std::string errors;  // the reason lines for standard error
};

time_t Stamp(int day) {
    struct tm when = {};
    when.tm_year = 101;
    when.tm_mon = 1;
    when.tm_mday = day;
    when.tm_hour = 4;
    when.tm_min = 5;
    when.tm_sec = 6;
    when.tm_isdst = -1;
    return mktime(&when);
}

time_t ModificationTime(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mtime : -1;
}

void SetTime(const std::string& path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// One run with the nth call of `call` failing; the copy by the file system
// where it offers one (here copy_file_range: the test folder's file system
// shares no blocks), or with `readWriteOnly` by reads and writes alone.
Outcome RunWithFault(const char* call, int nth, Mode mode, bool readWriteOnly) {
    TempFolder start;
    std::string program = start / "PROG";
    std::filesystem::create_directory(program);
    std::vector<std::string> drivers;
    for (int i = 0; i < DriverCount; ++i) {
        std::string bytes = DriverBytes("Sound driver " + std::string(1, static_cast<char>('A' + i)));
        bytes.resize(DriverSize, static_cast<char>('0' + i));
        std::string path = program + "/DRV" + std::to_string(i) + ".COM";
        WriteFile(path, bytes);
        SetTime(path, Stamp(3 + i));
        drivers.push_back(bytes);
    }
    WriteFile(program + "/TOVREN.COM", OldDriver);
    SetTime(program + "/TOVREN.COM", Stamp(20));

    HostResetForTests();
    HostMapDrives(start.path().c_str(), (program + "/SETUP").c_str());
    Outcome outcome;
    KeyFeeder feeder;
    feeder.mode = mode;
    HostScriptKeys("");
    HostOnKeyWait(&KeyFeeder::Observe, &feeder);
    HostCaptureStdOut(&outcome.output);
    HostCaptureStdErr(&outcome.errors);
    // As main() sets it: the message for a program folder that cannot be
    // entered.
    HostSetFolderLostText(MapFailureText(HostProgramFolderUnopened));
    HostClearFaults();
    HostCopyByReadAndWrite(readWriteOnly);
    HostInjectFault(call, nth, false, ModeErrors[mode]);

    int status = -1;
    int ended = RunUntilEnd([&] { status = RunSetup(); });
    outcome.status = ended == -1 ? status : ended;
    outcome.reached = HostCallCount(call) >= nth;

    HostResetForTests();

    outcome.dialogs = feeder.dialogs;
    std::string installed = ReadFile(program + "/TOVREN.COM");
    time_t installedTime = ModificationTime(program + "/TOVREN.COM");
    outcome.kept = installed == OldDriver && installedTime == Stamp(20);
    for (int i = 0; i < DriverCount; ++i) {
        if (installed == drivers[i] && installedTime == Stamp(3 + i)) outcome.installed = true;
    }
    for (const auto& entry : std::filesystem::directory_iterator(program)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, 8, "TOVREN.$") == 0) outcome.temporaryLeft = true;
    }
    return outcome;
}

// What is wrong with an outcome; empty when nothing is.
std::string Problems(const char* call, Mode mode, const Outcome& o) {
    std::string problems;
    bool terminated = o.status == 2;
    if (o.status != 1 && o.status != 2 && o.status != 0) problems += " status " + std::to_string(o.status) + ";";
    if (terminated && (mode != TerminateDiskError || o.dialogs == 0)) problems += " status 2 without a terminate answer;";
    if (o.status == 0 && std::string(call) != "stat") problems += " status 0 though the change back did not fail;";
    if (!o.installed && !o.kept) problems += " TOVREN.COM is neither the old driver nor a complete copy;";
    if (o.temporaryLeft) problems += " a temporary file left behind;";
    if (o.installed && !o.output.empty()) problems += " installed, yet said \"" + o.output + "\";";
    if (o.kept && !terminated && o.output.empty()) problems += " nothing installed and nothing said;";
    if (!o.installed && o.errors.empty()) problems += " not installed, and no reason on standard error;";
    return problems;
}

struct Tally {
    int points = 0;
    int runs = 0;
    std::map<std::string, int> outcomes;
    int losses = 0;
};

TEST(FaultSweep, EveryFailurePointOfAnInstallation) {
    bool table = getenv("TOVREN_SWEEP_TABLE") != nullptr;
    Tally tally;
    std::map<std::string, int> pointsPerCall;
    // Every call the host services make through the table, as the table
    // itself lists them: a call added there is swept without a word here;
    // and both ways of the copy, the file system's and reads and writes.
    for (bool readWriteOnly : {false, true}) {
        const char* path = readWriteOnly ? " (copy by reads and writes)" : " (copy by the file system)";
        for (const char* call = HostNextSyscall(nullptr); call != nullptr; call = HostNextSyscall(call)) {
            for (int nth = 1; nth < 400; ++nth) {
                bool reached = false;
                for (int m = 0; m < Modes; ++m) {
                    Mode mode = static_cast<Mode>(m);
                    Outcome o = RunWithFault(call, nth, mode, readWriteOnly);
                    if (m == RetryDiskError) reached = o.reached;
                    if (!o.reached) continue;
                    ++tally.runs;
                    std::string kind = std::string(ModeNames[m]) + ": status " + std::to_string(o.status) +
                                       (o.installed ? ", installed" : ", old driver kept");
                    ++tally.outcomes[kind];
                    std::string problems = Problems(call, mode, o);
                    if (!problems.empty()) {
                        ++tally.losses;
                        ADD_FAILURE() << call << " #" << nth << path << " failing with " << ModeNames[m] << ":"
                                      << problems;
                    }
                }
                if (!reached) break;
                ++tally.points;
                ++pointsPerCall[call];
            }
        }
    }
    // A run without any fault installs the third driver: the sweep above
    // covered a real installation, not a run that stopped early.
    Outcome clean = RunWithFault("open", 100000, RetryDiskError, false);
    EXPECT_EQ(1, clean.status);
    EXPECT_TRUE(clean.installed);
    EXPECT_GT(tally.points, 30);
    // The rows that syscalls.def says the sweep meets, or never meets (the
    // calls made while a failure is named, or before the fault is armed):
    // a change that moves one of them onto the installation's own path, or
    // off it, shows here.
    const struct {
        const char* call;
        bool met;
    } listed[] = {{"dupfd", true},     {"dup", false},    {"walkfolder", false},
                  {"realpath", false}, {"getcwd", false}, {"readlink", false}};
    for (const auto& row : listed) EXPECT_EQ(row.met, pointsPerCall.count(row.call) > 0) << row.call;

    if (table) {
        printf("\nfailure points per call:\n");
        for (const auto& entry : pointsPerCall) printf("  %-10s %4d\n", entry.first.c_str(), entry.second);
        printf("points tried  %d\nruns          %d\noutcomes:\n", tally.points, tally.runs);
        for (const auto& entry : tally.outcomes) printf("  %-45s %5d\n", entry.first.c_str(), entry.second);
        printf("losses        %d\n", tally.losses);
    }
}

}  // namespace
