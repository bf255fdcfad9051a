// The host program: --help and --version answered on standard output
// before anything else is touched, a command line it refuses answered on
// standard error; --list and --install run without the screen; otherwise
// the DOS layer and console started over the terminal, then the one run,
// whose result is the exit status.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "platform/host/reasons.h"
#include "platform/host/startup.h"
#include "platform/services.h"
#include "programs/linux/invocation.h"
#include "setup/flow.h"

namespace {

// A text on standard output; a failure to write it is said on standard
// error and fails the run.
int Print(const char* text) {
    size_t length = strlen(text);
    bool written = fwrite(text, 1, length, stdout) == length;
    int error = errno;
    bool flushed = fflush(stdout) == 0;
    if (flushed && written) return 0;
    HostTellFailure("standard output", HostErrorText(flushed ? error : errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    HostCommandLine line = HostParseCommandLine(argc, argv);
    switch (line.mode) {
        case HostMode::Help:
            return Print(HostUsageText());
        case HostMode::Version:
            return Print(HostVersionText());
        case HostMode::Invalid:
            fprintf(stderr, "tovren-setup: %s\n%s", line.error, HostUsageLine());
            return 1;
        case HostMode::List:
        case HostMode::Install:
            EndProgram(HostRunCommand(line, argv0));
        case HostMode::Interactive:
            break;
    }
    // A folder that cannot be opened ends the run before anything is touched,
    // and so does the program's folder when it cannot be opened again as the
    // run enters it.
    HostSetFolderLostText(HostMapFailureText(HostProgramFolderUnopened));
    HostMapResult started;
    if (line.dir != nullptr) {
        // The folder named is the program's folder and drive C:, as for
        // --list and --install: the folder the shell is in plays no part.
        if (!HostFolderReadable(line.dir)) return 1;
        HostText program;
        HostProgramIn(line.dir, &program);
        started = HostStartIn(line.dir, program.Text());
    } else {
        HostText program;
        HostProgramPath(argv0, "/proc/self/exe", &program);
        started = HostStart(program.Text());
    }
    if (started != HostMapped) {
        WriteStdOut(HostMapFailureText(started));
        EndProgram(1);
    }
    EndProgram(RunSetup());
}
