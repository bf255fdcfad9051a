// The Linux program's command line.
#include "platform/host/invocation.h"

#include <string.h>

#ifndef TOVREN_VERSION
// Used only when the build defines no version of its own. Any replacement must also be a quoted
// string literal, because HostVersionText joins it to its neighbours at compile time.
#define TOVREN_VERSION "1.0"
#endif

// The first known option from the left decides: "--version --help" gives Version. The match is
// exact and case-sensitive, so "--Help" is passed over.
HostCommandLine HostParseCommandLine(int argc, char** argv) {
    HostCommandLine line;
    // The struct gives mode no default, so it is set before the loop; it stands when argc is 0 or
    // 1 or nothing matches.
    line.mode = HostMode::Interactive;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) {
            line.mode = HostMode::Help;
            return line;
        }
        if (strcmp(argv[i], "--version") == 0) {
            line.mode = HostMode::Version;
            return line;
        }
    }
    return line;
}

const char* HostVersionText() { return "tovren-setup (TOVREN Setup) " TOVREN_VERSION "\n"; }

// A single static literal, not to be freed. Its promises must follow the code: Up from a
// redirected input is the bytes 0 and 72, as in ExtendedKeys, and a lost terminal ends with 128 +
// SIGHUP, which is 129.
const char* HostUsageText() {
    return "Usage: tovren-setup [--help | --version]\n"
           "\n"
           "Lists the TOVREN sound drivers in the program's folder, sorted by their\n"
           "description, on a full-screen text screen, and installs the one chosen as\n"
           "TOVREN.COM in that folder, byte for byte and with its date and time.\n"
           "\n"
           "The program's folder is the folder of the path it was started by, also\n"
           "through a symbolic link: after  ln -s /usr/bin/tovren-setup .  in a folder\n"
           "of drivers,  ./tovren-setup  works on that folder.\n"
           "\n"
           "Keys:\n"
           "  Up, Left / Down, Right   move the highlight bar\n"
           "  Enter                    install the highlighted driver\n"
           "  Esc                      leave without installing\n"
           "  R / Esc                  retry / terminate, in the disk-error dialog\n"
           "When standard input is not a terminal, its bytes are the keys (an extended\n"
           "key is a 0 byte and its scan code); at its end Setup reads Esc.\n"
           "\n"
           "Exit status:\n"
           "  1      the run is over: a driver was installed, or none was selected, or\n"
           "         none was found, or the installation failed (the message says which)\n"
           "  2      terminated in the disk-error dialog\n"
           "  0      as 1, but the starting folder could not be entered again\n"
           "  128+N  ended by signal N\n"
           "\n"
           "Options:\n"
           "  --help     print this text\n"
           "  --version  print the version\n"
           "Other arguments are ignored.\n";
}
