// The Linux program's command line, read by getopt_long as GNU programs
// read theirs.
#include "programs/linux/invocation.h"

#include <getopt.h>
#include <stddef.h>

#include "platform/host/quoted_names.h"

#include "tovren_licence.h"

#ifndef TOVREN_VERSION
#define TOVREN_VERSION "1.2"
#endif
#ifndef TOVREN_HOMEPAGE
#define TOVREN_HOMEPAGE "https://tovren.example/"
#endif

namespace {

// getopt_long's values for the long options: above every character, so
// that they never meet a short option's letter in optopt.
enum Option { OptionHelp = 256, OptionVersion, OptionList, OptionInstall, OptionQuery, OptionDir };

// The long names begin with distinct letters, so that any abbreviation,
// down to "--l", names one option.
const struct option Options[] = {
    {"help", no_argument, nullptr, OptionHelp},
    {"version", no_argument, nullptr, OptionVersion},
    {"list", no_argument, nullptr, OptionList},
    {"install", required_argument, nullptr, OptionInstall},
    {"query", no_argument, nullptr, OptionQuery},
    {"dir", required_argument, nullptr, OptionDir},
    {nullptr, 0, nullptr, 0},
};

// The message of the latest Invalid line.
HostText invalidMessage;

// An Invalid line whose error is `before`, then `subject` (when given) in
// quotes or, where it holds what does not print, in escape quoting, then
// `after`: the whole argument, however long.
CommandLine Invalid(const char* before, const char* subject = nullptr, const char* after = "") {
    CommandLine line;
    line.mode = ProgramMode::Invalid;
    line.name = nullptr;
    line.dir = nullptr;
    invalidMessage.Assign(before);
    if (subject != nullptr) HostAppendName(&invalidMessage, subject, '\'');
    invalidMessage.Append(after);
    // (Without the memory for it, the message's own words.)
    line.error = invalidMessage.Complete() ? invalidMessage.Text() : before;
    return line;
}

// An Invalid line about option `value`: `before`, the option's long name
// with its two dashes (quoted as `subject` is), then `after`.
CommandLine InvalidOption(const char* before, int value, const char* after) {
    HostText name("--");
    for (const struct option* o = Options; o->name != nullptr; ++o)
        if (o->val == value) name.Append(o->name);
    return Invalid(before, name.Text(), after);
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    line.mode = ProgramMode::Interactive;
    line.name = nullptr;
    line.dir = nullptr;
    line.error = "";
    if (argc < 1) return line;

    // getopt's own messages would name the program by argv[0], whatever
    // path or link it was started by; the messages are made here instead.
    // The leading ':' tells a missing value from an unknown option, and
    // optind 0 starts the scan afresh, however often the line is read.
    opterr = 0;
    optind = 0;
    for (;;) {
        int found = getopt_long(argc, argv, ":", Options, nullptr);
        if (found == -1) break;
        switch (found) {
            case OptionHelp:
                line.mode = ProgramMode::Help;
                return line;
            case OptionVersion:
                line.mode = ProgramMode::Version;
                return line;
            case OptionList:
            case OptionInstall:
            case OptionQuery: {
                ProgramMode mode = found == OptionList      ? ProgramMode::List
                                   : found == OptionInstall ? ProgramMode::Install
                                                            : ProgramMode::Query;
                if (line.mode == mode) return InvalidOption("option ", found, " given twice");
                if (line.mode != ProgramMode::Interactive)
                    return Invalid("give only one of --list, --install and --query");
                line.mode = mode;
                if (found == OptionInstall) line.name = optarg;
                break;
            }
            case OptionDir:
                if (line.dir != nullptr) return InvalidOption("option ", found, " given twice");
                line.dir = optarg;
                break;
            case ':':
                return InvalidOption("option ", optopt, " requires an argument");
            default:
                // '?': a known long option given a value it does not take,
                // a short option (there are none), or an unknown long one,
                // which getopt_long has just stepped over.
                if (optopt >= OptionHelp) return InvalidOption("option ", optopt, " doesn't allow an argument");
                if (optopt != 0) {
                    const char letter[2] = {static_cast<char>(optopt), 0};
                    return Invalid("invalid option -- ", letter);
                }
                return Invalid("unrecognized option ", argv[optind - 1]);
        }
    }
    // getopt_long has moved the operands behind the options.
    if (optind < argc) return Invalid("extra operand ", argv[optind]);
    return line;
}

const char* VersionText() {
    // As the GNU coding standards ask: the version, the copyright line, and
    // a short notice of the licence, whose full text stays in LICENSE (and
    // the package's copyright file).
    return "tovren-setup (TOVREN Setup) " TOVREN_VERSION "\n" TOVREN_COPYRIGHT
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

const char* UsageLine() {
    return "Usage: tovren-setup [--list | --install NAME | --query] [--dir DIR] | --help | --version\n";
}

const char* MapFailureText(HostMapResult failure) {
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

const char* UsageText() {
    return "Usage: tovren-setup [--dir DIR]\n"
           "       tovren-setup --list [--dir DIR]\n"
           "       tovren-setup --install NAME [--dir DIR]\n"
           "       tovren-setup --query [--dir DIR]\n"
           "       tovren-setup --help | --version\n"
           "\n"
           "Lists the TOVREN sound drivers in the program's folder, sorted by their\n"
           "description, on a full-screen text screen, and installs the one chosen as\n"
           "TOVREN.COM in that folder, byte for byte and with its date and time.\n"
           "\n"
           "The program's folder is the current folder when the program is run by its\n"
           "name, as  tovren-setup  (found through PATH).  Run by a path, as\n"
           "./tovren-setup  or through a symbolic link in a folder of drivers, it is the\n"
           "folder of that path.  --dir DIR names it outright.\n"
           "\n"
           "Keys (the keypad's too, with NumLock off; Shift+ a key is the key):\n"
           "  Up, Left / Down, Right   move the highlight bar\n"
           "  Enter, keypad Enter      install the highlighted driver\n"
           "  Esc                      leave without installing\n"
           "  Ctrl-C, Ctrl-Break       do nothing (on DOS neither ends SETUP.EXE)\n"
           "In the disk-error dialog:\n"
           "  R, r or Insert           retry the failed disk operation\n"
           "  Esc                      terminate Setup\n"
           "Every other key does nothing, Ctrl+ and Alt+ keys and pastes among them;\n"
           "while the terminal is too small for the screen, only Esc (and R) acts.\n"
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
           "Options:\n"
           "  --dir DIR       work on the folder DIR instead of the program's folder\n"
           "  --help          print this text\n"
           "  --version       print the version and the licence notice\n"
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
           "  --query         print the line of --list of the driver TOVREN.COM is a\n"
           "                  copy of (its bytes, not its date); status 0 when it is\n"
           "                  one, 1 when it is none (standard error says why), 2\n"
           "                  when a disk error ended it\n"
           "\n"
           "Options may be abbreviated (--inst for --install); \"--\" ends them.  An\n"
           "unknown or repeated option, a missing value or any other argument is an\n"
           "error (status 1): nothing is run.\n"
           "\n"
           "Report bugs on the home page: " TOVREN_HOMEPAGE "\n";
}
