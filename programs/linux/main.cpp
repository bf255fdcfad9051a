// The host program: --help and --version answered on standard output
// before anything else is touched, a command line it refuses answered on
// standard error; --list and --install run without the screen; otherwise
// the DOS layer and console started over the terminal, then the one run,
// whose result is the exit status.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/reasons.h"
#include "platform/host/startup.h"
#include "platform/host/write_all.h"
#include "platform/services.h"
#include "programs/linux/commands.h"
#include "programs/linux/invocation.h"
#include "programs/linux/program_path.h"
#include "setup/flow.h"

namespace {

// A text on standard output; a failure to write it is said on standard
// error and fails the run.
int Print(const char* text) {
    size_t length = strlen(text);
    if (HostWriteAll(write, STDOUT_FILENO, text, length) == length) return 0;
    HostTellFailure("standard output", HostErrorText(errno != 0 ? errno : ENOSPC));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    CommandLine line = ParseCommandLine(argc, argv);
    switch (line.mode) {
        case ProgramMode::Help:
            return Print(UsageText());
        case ProgramMode::Version:
            return Print(VersionText());
        case ProgramMode::Invalid:
            fprintf(stderr, "tovren-setup: %s\n%s", line.error, UsageLine());
            return 1;
        case ProgramMode::List:
        case ProgramMode::Install:
        case ProgramMode::Query:
            EndProgram(RunCommand(line, argv0));
        case ProgramMode::Interactive:
            break;
    }
    // A folder that cannot be opened ends the run before anything is touched,
    // and so does the program's folder when it cannot be opened again as the
    // run enters it.
    HostSetFolderLostText(MapFailureText(HostProgramFolderUnopened));
    HostMapResult started;
    if (line.dir != nullptr) {
        // The folder named is the program's folder and drive C:, as for
        // --list and --install: the folder the shell is in plays no part.
        if (!FolderReadable(line.dir)) return 1;
        HostText program;
        ProgramIn(line.dir, &program);
        started = HostStartIn(line.dir, program.Text());
    } else {
        HostText program;
        FindProgramPath(argv0, "/proc/self/exe", &program);
        started = HostStart(program.Text());
    }
    if (started != HostMapped) {
        WriteStdOut(MapFailureText(started));
        EndProgram(1);
    }
    EndProgram(RunSetup());
}
