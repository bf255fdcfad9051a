// The terminal's modes: what the user had, and the program's raw mode.
#include "platform/host/terminal/tty_modes.h"

#include <unistd.h>

namespace {

// Holds one copy of the terminal's modes for the whole program: SaveUserModes fills it, and
// RestoreUserModes writes it back only while `saved` is true.
bool saved = false;
struct termios savedModes;

}  // namespace

void KeepOnlySuspend(struct termios* mode) {
    mode->c_lflag |= ISIG;
    mode->c_cc[VINTR] = _POSIX_VDISABLE;
    mode->c_cc[VQUIT] = _POSIX_VDISABLE;
}

struct termios RawMode(const struct termios& from) {
    struct termios rawMode = from;
    rawMode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    rawMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // A read waits for at least one byte, with no time limit.
    rawMode.c_cc[VMIN] = 1;
    rawMode.c_cc[VTIME] = 0;
    // Must follow the clearing of ISIG above, which it sets again for the suspend key.
    KeepOnlySuspend(&rawMode);
    return rawMode;
}

bool SaveUserModes(int fd) {
    saved = tcgetattr(fd, &savedModes) == 0;
    return saved;
}

void RestoreUserModes(int fd, int when) {
    if (saved) tcsetattr(fd, when, &savedModes);
}

void ForgetUserModes() { saved = false; }
