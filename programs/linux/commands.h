// The Linux program's runs without the screen (--list, --install, --query)
// and the checks of a folder it is told to work on (--dir).
#ifndef TOVREN_PROGRAMS_LINUX_COMMANDS_H
#define TOVREN_PROGRAMS_LINUX_COMMANDS_H

#include "platform/host/text_buffer.h"
#include "programs/linux/invocation.h"

// Checks that `folder` is a folder that can be read; if not, says so on
// standard error ("tovren-setup: cannot read the folder ...").
bool FolderReadable(const char* folder);
// The program path of a run told which folder to work on (--dir): a
// program file in that folder, as if it had been started from there.
void ProgramIn(const char* folder, HostText* program);

// --list, --install and --query, without the screen: the exit status.
int RunCommand(const CommandLine& line, const char* argv0);

// How --list shows a description (up to its first NUL, at most 40 bytes):
// each byte as its code page 437 glyph in the locale's characters, or as
// \xNN where the locale has no such character, so that no byte reaches the
// output as a control.  Into `text`.
void ListedDescription(const char* description, HostText* text);

#endif
