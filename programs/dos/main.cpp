// SETUP.EXE: the setup run is the whole program.
#include "platform/dos/internal.h"
#include "setup/flow.h"

int ProgramMain() { return RunSetup(); }
