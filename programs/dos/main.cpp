// SETUP.EXE: the setup run is the whole program.
#include "platform/dos/start.h"
#include "setup/flow.h"

int ProgramMain() { return RunSetup(); }
