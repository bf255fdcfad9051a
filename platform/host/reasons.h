// Why something failed, told on standard error: one line for each failure,
// "tovren-setup: NAME: reason", the file or folder concerned and the
// system's text for the error (or the program's own words for what it
// refused).  The outcome messages on standard output stay as they are; the
// lines come besides them, in every mode of the Linux program.
#ifndef TOVREN_PLATFORM_HOST_REASONS_H
#define TOVREN_PLATFORM_HOST_REASONS_H

#include "platform/host/text_buffer.h"

// One line, "tovren-setup: `name`: `reason`", the name quoted where it
// holds what does not print (quoted_names.h).  The console is brought up to
// date first, as for standard output, so the line lands on the user's own
// screen.
void HostTellFailure(const char* name, const char* reason);
// The same for a failure that concerns a run of names, "tovren-setup:
// `first` ... `last`: `reason`", each name quoted on its own.
void HostTellFailureOfRange(const char* first, const char* last, const char* reason);

// The host path of the file or folder a call named by a descriptor (or
// AT_FDCWD) and a path relative to it, as the system has it now: for a
// reason line about a failure met on a descriptor.  "" when the system
// cannot say.  Into `name`.
void HostNameOfDescriptor(int fd, const char* path, HostText* name);

// The system's text for `error`, or words for a failure that set none.
const char* HostErrorText(int error);

#endif
