// How the Linux program was called: its command line and the path it was
// started by.  Only the host program's start uses this; the DOS program
// takes no arguments.
#ifndef TOVREN_PROGRAMS_LINUX_INVOCATION_H
#define TOVREN_PROGRAMS_LINUX_INVOCATION_H

#include <string>

#include "platform/host/startup.h"

// What the command line asks for.  Arguments the program does not know are
// ignored, as on DOS; Invalid is a known option used wrongly.
enum class HostMode { Interactive, Help, Version, List, Install, Invalid };

struct HostCommandLine {
    HostMode mode;
    const char* name;   // the driver of --install
    const char* dir;    // --dir, or null for the program's folder
    const char* error;  // what is wrong, for Invalid
};

HostCommandLine HostParseCommandLine(int argc, char** argv);

// The text --help prints, and the one line of --version.
const char* HostUsageText();
const char* HostVersionText();
// What the program says on standard output when it cannot start because
// the drives could not be mapped ("" for HostMapped).
const char* HostMapFailureText(HostMapResult failure);

// The path the program was started by, as DOS records it: `argv0` when it
// names the running program, looked up through `searchPath` (the PATH
// variable, null for none) as the shell did when it holds no slash, and not
// followed through a symbolic link; otherwise the real path of `self`.
// `self` names the running program ("/proc/self/exe").  An absolute path,
// whose folder is the program's folder; "" when neither can be found.
std::string HostProgramPath(const char* argv0, const char* searchPath, const char* self);

// --list and --install, without the screen: the exit status.
int HostRunCommand(const HostCommandLine& line, const char* argv0);

// How --list shows a description (up to its first NUL, at most 40 bytes):
// each byte as its code page 437 glyph in the locale's characters, or as
// \xNN where the locale has no such character, so that no byte reaches the
// output as a control.
std::string HostListText(const char* description);

#endif
