// Names and arguments in the program's messages, quoted as the system's
// own tools quote them in their diagnostics: a name every character of
// which is printable in the user's character type is shown as it is; any
// other (a control byte, a C1 control, a byte sequence that is no
// character there) is shown in the shell's escape quoting, so that nothing
// from outside reaches the user's terminal as a control or forges a line:
//
//     x<Esc>]2;T<Bel>   ->   'x'$'\033'']2;T'$'\a'
//
// The user's character type is the one the environment gives (LC_ALL,
// LC_CTYPE, LANG), never the UTF-8 one the program may have chosen for its
// glyphs: a terminal set up for Latin-1 shows a UTF-8 name as other
// characters than the name holds.
#ifndef TOVREN_PLATFORM_HOST_QUOTED_NAMES_H
#define TOVREN_PLATFORM_HOST_QUOTED_NAMES_H

#include "platform/host/text_buffer.h"

// True when every character of `name` is printable in the user's
// character type: the name is shown as it is.
bool HostNameIsPlain(const char* name);

// Appends `name` to `text` as a message shows it.  `quote` is the quote the
// message puts around a plain name ('\'', '"', or 0 for none): a name that
// is not plain is written in escape quoting in place of the name and those
// quotes together.
void HostAppendName(HostText* text, const char* name, char quote = 0);

#endif
