// The terminal device's modes (termios): the modes the user had, kept to be
// given back, and the raw mode in which the program reads keys.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_TTY_MODES_H
#define TOVREN_PLATFORM_HOST_TERMINAL_TTY_MODES_H

#include <termios.h>

// Every byte reaches the program as DOS gives it (Ctrl-C is byte 3), save
// the suspend character: Ctrl-Z (or whatever the user's stty says) stops
// the program as any other, and fg brings it back.
void KeepOnlySuspend(struct termios* mode);
// `from` with no echo, no line editing and no translation of bytes: one
// byte per read, as it was typed (and KeepOnlySuspend).
struct termios RawMode(const struct termios& from);

// Keeps the modes `fd` has now, to be given back; false when it has none.
bool SaveUserModes(int fd);
// Gives the kept modes back to `fd` (async-signal-safe); `when` is
// tcsetattr's TCSANOW or TCSADRAIN.  Nothing when none were kept.
void RestoreUserModes(int fd, int when);
// Forgets the kept modes (the terminal is closed).
void ForgetUserModes();

#endif
