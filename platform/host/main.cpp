// The host program: the DOS layer and console started over the terminal,
// then the one run, whose result is the exit status.
#include "platform/dos.h"
#include "platform/host/testing.h"
#include "setup/flow.h"

int main(int argc, char** argv) {
    HostStart(argc, argv);
    EndProgram(RunSetup());
}
