// The Linux program's command line.
#include "programs/linux/invocation.h"

#include <string.h>

#ifndef TOVREN_VERSION
#define TOVREN_VERSION "1.0"
#endif

namespace {

// The value of an option given as "--opt VALUE" or "--opt=VALUE"; null when
// `argv[*i]` is not that option.  Sets `missing` when the value is absent.
const char* OptionValue(const char* option, int argc, char** argv, int* i, bool* missing) {
    size_t length = strlen(option);
    const char* argument = argv[*i];
    if (strncmp(argument, option, length) != 0) return nullptr;
    if (argument[length] == '=') return argument + length + 1;
    if (argument[length] != 0) return nullptr;
    if (*i + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    return argv[++*i];
}

HostCommandLine Invalid(const char* error) {
    HostCommandLine line;
    line.mode = HostMode::Invalid;
    line.name = nullptr;
    line.dir = nullptr;
    line.error = error;
    return line;
}

}  // namespace

HostCommandLine HostParseCommandLine(int argc, char** argv) {
    HostCommandLine line;
    line.mode = HostMode::Interactive;
    line.name = nullptr;
    line.dir = nullptr;
    line.error = nullptr;
    bool bothCommands = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) {
            line.mode = HostMode::Help;
            return line;
        }
        if (strcmp(argv[i], "--version") == 0) {
            line.mode = HostMode::Version;
            return line;
        }
        bool missing = false;
        if (strcmp(argv[i], "--list") == 0) {
            if (line.mode != HostMode::Interactive) bothCommands = true;
            line.mode = HostMode::List;
        } else if (const char* name = OptionValue("--install", argc, argv, &i, &missing)) {
            if (line.mode != HostMode::Interactive) bothCommands = true;
            line.mode = HostMode::Install;
            line.name = name;
        } else if (missing) {
            return Invalid("--install needs the name of a driver");
        } else if (const char* dir = OptionValue("--dir", argc, argv, &i, &missing)) {
            line.dir = dir;
        } else if (missing) {
            return Invalid("--dir needs a folder");
        }
    }
    if (bothCommands) return Invalid("give one of --list and --install");
    if (line.dir != nullptr && line.mode == HostMode::Interactive)
        return Invalid("--dir goes with --list or --install");
    return line;
}

const char* HostVersionText() { return "tovren-setup (TOVREN Setup) " TOVREN_VERSION "\n"; }

const char* HostMapFailureText(HostMapResult failure) {
    switch (failure) {
        case HostStartFolderUnopened:
            return "Setup cannot open the folder it was started in.\n";
        case HostProgramFolderUnopened:
            return "Setup cannot open the folder it was loaded from.\n";
        case HostMapped:
            break;
    }
    return "";
}

const char* HostUsageText() {
    return "Usage: tovren-setup\n"
           "       tovren-setup --list [--dir DIR]\n"
           "       tovren-setup --install NAME [--dir DIR]\n"
           "       tovren-setup --help | --version\n"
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
           "Exit status of the full-screen run:\n"
           "  1      the run is over: a driver was installed, or none was selected, or\n"
           "         none was found, or the installation failed (the message says which)\n"
           "  2      terminated in the disk-error dialog\n"
           "  0      as 1, but the starting folder could not be entered again\n"
           "  128+N  ended by signal N\n"
           "\n"
           "For scripts, without the screen or any key:\n"
           "  --list          print the drivers as the list shows them, one a line:\n"
           "                  NAME.COM, a tab, the description; status 0 (also for\n"
           "                  none), 1 when the folder cannot be read, 2 when a\n"
           "                  disk error ended it\n"
           "  --install NAME  install the driver file NAME (its 8.3 name, any case) as\n"
           "                  TOVREN.COM; status 0 when installed, 1 when NAME is not\n"
           "                  a driver there or the copy failed, 2 when a disk error\n"
           "                  ended it\n"
           "  --dir DIR       with either: work on DIR instead of the program's folder\n"
           "\n"
           "  --help          print this text\n"
           "  --version       print the version\n"
           "Other arguments are ignored.\n";
}
