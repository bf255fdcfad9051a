// How the Linux program was called: its command line and the path it was
// started by.  Only the host program's start uses this; the DOS program
// takes no arguments.
#ifndef TOVREN_PROGRAMS_LINUX_INVOCATION_H
#define TOVREN_PROGRAMS_LINUX_INVOCATION_H

#include "platform/host/startup.h"
#include "platform/host/text_buffer.h"

// What the command line asks for.  Invalid is a command line the program
// refuses as a whole: it then runs nothing at all.
enum class HostMode { Interactive, Help, Version, List, Install, Invalid };

struct HostCommandLine {
    HostMode mode;
    const char* name;   // the driver of --install
    const char* dir;    // --dir, or null for the program's folder
    // What is wrong, for Invalid ("" otherwise): the whole message, the
    // argument it concerns quoted (quoted_names.h), held until the next
    // reading of a command line.
    const char* error;
};

// The command line read as GNU programs read theirs (getopt_long): long
// options, each also by any unambiguous abbreviation, with "--opt VALUE" or
// "--opt=VALUE"; "--" ends the options.  --help and --version answer as soon
// as they are met.  An unknown option, a missing or unwanted value, an
// option given twice, --list with --install, and any operand make the line
// Invalid.  `argv` may be reordered, as getopt_long does.
HostCommandLine HostParseCommandLine(int argc, char** argv);

// The text --help prints; the one usage line that follows the message of
// an Invalid command line on standard error; the text --version prints
// (the version, the copyright line and the licence).
const char* HostUsageText();
const char* HostUsageLine();
const char* HostVersionText();
// What the program says on standard output when it cannot start because
// the drives could not be mapped ("" for HostMapped).
const char* HostMapFailureText(HostMapResult failure);

// The path whose folder is the program's folder, as DOS records the path a
// program was started by.  `argv0` when it holds a slash and names the
// running program, made absolute but not followed through a symbolic link
// (so a link in a driver folder works on that folder, as a copy would); a
// command name without a slash, which the shell found through PATH, stands
// in the current folder: a program installed with the system's programs
// works on the folder its user is in.  Otherwise (no argv[0], or one that
// names another file) the real path of `self`, the running program
// ("/proc/self/exe"); "" when that cannot be found either.  Into `path`;
// false when it is "".
bool HostProgramPath(const char* argv0, const char* self, HostText* path);

// Checks that `folder` is a folder that can be read; if not, says so on
// standard error ("tovren-setup: cannot read the folder ...").
bool HostFolderReadable(const char* folder);
// The program path of a run told which folder to work on (--dir): a
// program file in that folder, as if it had been started from there.
void HostProgramIn(const char* folder, HostText* program);

// --list and --install, without the screen: the exit status.
int HostRunCommand(const HostCommandLine& line, const char* argv0);

// How --list shows a description (up to its first NUL, at most 40 bytes):
// each byte as its code page 437 glyph in the locale's characters, or as
// \xNN where the locale has no such character, so that no byte reaches the
// output as a control.  Into `text`.
void HostListText(const char* description, HostText* text);

#endif
