// The host program: --help and --version answered on standard output
// before anything else is touched; --list and --install run without the
// screen; otherwise the DOS layer and console started over the terminal,
// then the one run, whose result is the exit status.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/host/startup.h"
#include "platform/services.h"
#include "programs/linux/invocation.h"
#include "setup/flow.h"

namespace {

int Print(const char* text) {
    size_t length = strlen(text);
    bool written = fwrite(text, 1, length, stdout) == length;
    return fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    HostCommandLine line = HostParseCommandLine(argc, argv);
    switch (line.mode) {
        case HostMode::Help:
            return Print(HostUsageText());
        case HostMode::Version:
            return Print(HostVersionText());
        case HostMode::Invalid:
            fprintf(stderr, "tovren-setup: %s (see tovren-setup --help)\n", line.error);
            return 1;
        case HostMode::List:
        case HostMode::Install:
            EndProgram(HostRunCommand(line, argc > 0 ? argv[0] : nullptr));
        case HostMode::Interactive:
            break;
    }
    std::string program = HostProgramPath(argc > 0 ? argv[0] : nullptr, getenv("PATH"), "/proc/self/exe");
    // A folder that cannot be opened ends the run before anything is touched.
    HostMapResult started = HostStart(program.c_str());
    if (started != HostMapped) {
        WriteStdOut(HostMapFailureText(started));
        EndProgram(1);
    }
    EndProgram(RunSetup());
}
