// The host program: --help and --version answered on standard output
// before anything else is touched; otherwise the DOS layer and console
// started over the terminal, then the one run, whose result is the exit
// status.
#include <stdio.h>
#include <string.h>

#include "platform/dos.h"
#include "platform/host/invocation.h"
#include "platform/host/testing.h"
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
    if (line.mode == HostMode::Help) return Print(HostUsageText());
    if (line.mode == HostMode::Version) return Print(HostVersionText());
    HostStart(argc, argv);
    EndProgram(RunSetup());
}
