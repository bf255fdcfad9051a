// A signal that ends the run removes the copy's temporary file however early
// it comes: also right after the create, before the layer has looked at the
// new file.  What lies under a name the run did not create stays as it was.
// Each run is a child process, which the signal ends.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install/copy.h"
#include "platform/host/signals.h"
#include "platform/host/terminal/terminal.h"
#include "tests/unit/host/host_fixture.h"
#include "tests/unit/support.h"

namespace {

using testsupport::DriverBytes;

int signalToRaise = 0;
int raised = 0;

// The create of a new file succeeds, then the signal arrives at once.
int RaiseAfterCreate(int folder, const char* path, int flags, mode_t mode) {
    int fd = hostRealSyscalls.open(folder, path, flags, mode);
    if (fd >= 0 && (flags & O_EXCL) != 0 && raised++ == 0) raise(signalToRaise);
    return fd;
}

class SignalCleanup : public HostFolder {
protected:
    // The names in the folder that start "TOVREN." (case as on the disk).
    std::vector<std::string> TovrenNames() const {
        std::vector<std::string> names;
        DIR* directory = opendir(root.c_str());
        if (directory == nullptr) return names;
        while (struct dirent* entry = readdir(directory)) {
            if (strncmp(entry->d_name, "TOVREN.", 7) == 0) names.push_back(entry->d_name);
        }
        closedir(directory);
        return names;
    }
};

TEST_F(SignalCleanup, ASignalRightAfterTheCreateLeavesNoTemporaryFile) {
    struct Case {
        int signal;
        const char* planted;  // a user's file under the first temporary name, or null
    };
    const Case cases[] = {
        {SIGTERM, nullptr}, {SIGINT, nullptr}, {SIGHUP, nullptr}, {SIGUSR1, nullptr},
        {SIGTERM, "TOVREN.$$$"},  // the copy goes to TOVREN.$01
        {SIGHUP, "TOVREN.$$$"},
    };
    MakeFile("DRV.COM", DriverBytes("A driver"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.planted ? ", with a planted file" : ""));
        const std::string users = "the user's own file";
        if (c.planted) MakeFile(c.planted, users);
        EXPECT_EXIT(
            {
                InstallConsoleSignalHandlers();
                signalToRaise = c.signal;
                raised = 0;
                hostSyscalls.open = RaiseAfterCreate;
                CopyMatching("DRV.COM", "TOVREN.COM");
            },
            ::testing::ExitedWithCode(128 + c.signal), "");
        std::vector<std::string> expected;
        if (c.planted) expected.push_back(c.planted);
        EXPECT_EQ(TovrenNames(), expected);
        if (c.planted) {
            EXPECT_EQ(Contents(c.planted), users);
        }
        for (const std::string& name : TovrenNames()) unlink(Host(name).c_str());
    }
}

}  // namespace
