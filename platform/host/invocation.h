// How the Linux program was called: its command line and the path it was
// started by.  Only the host program's start uses this; the DOS program
// takes no arguments.
#ifndef TOVREN_PLATFORM_HOST_INVOCATION_H
#define TOVREN_PLATFORM_HOST_INVOCATION_H

#include <string>

// What the command line asks for.  Arguments the program does not know are
// ignored, as on DOS.
enum class HostMode { Interactive, Help, Version };

struct HostCommandLine {
    HostMode mode;
};

HostCommandLine HostParseCommandLine(int argc, char** argv);

// The text --help prints, and the one line of --version.
const char* HostUsageText();
const char* HostVersionText();

// The path the program was started by, as DOS records it: `argv0` when it
// names the running program, looked up through `searchPath` (the PATH
// variable, null for none) as the shell did when it holds no slash, and not
// followed through a symbolic link; otherwise the real path of `self`.
// `self` names the running program ("/proc/self/exe").  An absolute path,
// whose folder is the program's folder; "" when neither can be found.
std::string HostProgramPath(const char* argv0, const char* searchPath, const char* self);

#endif
