// How the Linux program was called: its command line, and the texts it
// answers with before anything runs.  Only the host program's start uses
// this; the DOS program takes no arguments.
#ifndef TOVREN_PROGRAMS_LINUX_INVOCATION_H
#define TOVREN_PROGRAMS_LINUX_INVOCATION_H

#include "platform/host/startup.h"

// What the command line asks for.  Invalid is a command line the program
// refuses as a whole: it then runs nothing at all.
enum class ProgramMode { Interactive, Help, Version, List, Install, Query, Invalid };

struct CommandLine {
    ProgramMode mode;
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
// option given twice, more than one of --list, --install and --query, and
// any operand make the line Invalid.  `argv` may be reordered, as
// getopt_long does.
CommandLine ParseCommandLine(int argc, char** argv);

// The text --help prints; the one usage line that follows the message of
// an Invalid command line on standard error; the text --version prints
// (the version, the copyright line and a short licence notice).
const char* UsageText();
const char* UsageLine();
const char* VersionText();
// What the program says on standard output when it cannot start because
// the drives could not be mapped ("" for HostMapped).
const char* MapFailureText(HostMapResult failure);

#endif
