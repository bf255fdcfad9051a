// The Linux program's own file, as its folder is the program's folder.
#ifndef TOVREN_PROGRAMS_LINUX_PROGRAM_PATH_H
#define TOVREN_PROGRAMS_LINUX_PROGRAM_PATH_H

#include "platform/host/text_buffer.h"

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
bool FindProgramPath(const char* argv0, const char* self, HostText* path);

#endif
