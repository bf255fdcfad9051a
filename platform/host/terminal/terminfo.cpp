// The terminal's description, read through terminfo.
#include "platform/host/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

#include <stdlib.h>
#include <string.h>

namespace {

// Turns the terminfo entry of TERM into a TerminalDescription, and control strings into plain
// bytes. DescribeTerminal loads an entry, has DescribeCurrentTerminal fill the fields from it,
// then puts the earlier entry back. The tigetstr and tigetflag lookups read the curses global
// `cur_term`, so an entry must be loaded before DescribeCurrentTerminal, SetSequence or
// HasCapability is called.
bool Present(const char* value) { return value && value != reinterpret_cast<char*>(-1); }

// The key strings of the terminal's description that start with Esc.  The
// keypad's corner and centre keys are left out: in application mode they
// are its digits, which the decoder knows as such.
void LearnKeyStrings(TerminalDescription* description) {
    struct Capability {
        const char* name;
        int keyCode;
    };
    static const Capability capabilities[] = {
        {"kcuu1", TermKeyUp},     {"kcud1", TermKeyDown},     {"kcub1", TermKeyLeft},  {"kcuf1", TermKeyRight},
        {"khome", TermKeyHome},   {"kend", TermKeyEnd},       {"kpp", TermKeyPageUp},  {"knp", TermKeyPageDown},
        {"kich1", TermKeyInsert}, {"kdch1", TermKeyDelete},   {"kent", TermKeyEnter},  {"kcbt", TermKeyBackTab},
        {"kf1", TermKeyF(1)},     {"kf2", TermKeyF(2)},       {"kf3", TermKeyF(3)},    {"kf4", TermKeyF(4)},
        {"kf5", TermKeyF(5)},     {"kf6", TermKeyF(6)},       {"kf7", TermKeyF(7)},    {"kf8", TermKeyF(8)},
        {"kf9", TermKeyF(9)},     {"kf10", TermKeyF(10)},     {"kf11", TermKeyF(11)},  {"kf12", TermKeyF(12)},
        {"kf13", TermKeyF(13)},   {"kf14", TermKeyF(14)},     {"kf15", TermKeyF(15)},  {"kf16", TermKeyF(16)},
        {"kf17", TermKeyF(17)},   {"kf18", TermKeyF(18)},     {"kf19", TermKeyF(19)},  {"kf20", TermKeyF(20)},
        {"kf21", TermKeyF(21)},   {"kf22", TermKeyF(22)},     {"kf23", TermKeyF(23)},  {"kf24", TermKeyF(24)},
    };
    const size_t room = sizeof description->keyStrings / sizeof description->keyStrings[0];
    description->keyStringCount = 0;
    for (const Capability& capability : capabilities) {
        char* value = tigetstr(capability.name);
        // A lone Esc is passed over too: as a key string it would be the beginning of every other
        // one kept here.
        if (!Present(value) || value[0] != 27 || value[1] == 0) continue;
        if (description->keyStringCount == room) break;
        // A refused string is not counted, so the next one takes its slot.
        if (SetTerminalKeyString(&description->keyStrings[description->keyStringCount], value, capability.keyCode))
            ++description->keyStringCount;
    }
}

}  // namespace

void AppendTerminfoText(Sequence* sequence, const char* value) {
    if (!Present(value)) return;
    // From `Esc[H$<5>Esc[J` the first run is `Esc[H`, the delay is skipped, and `Esc[J` follows.
    for (const char* p = value; *p;) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = strchr(p, '>');
            if (end) {
                p = end + 1;
                continue;
            }
        }
        // The run up to the next padding delay in one piece.
        const char* next = strstr(p + 1, "$<");
        // The search began at p + 1 because an unclosed `$<` may stand at p itself: found there,
        // it would give a run of 0 and the loop would never advance.
        size_t run = next ? static_cast<size_t>(next - p) : strlen(p);
        sequence->Append(p, run);
        p += run;
    }
}

void SetSequence(Sequence* sequence, const char* capability) {
    sequence->Clear();
    AppendTerminfoText(sequence, tigetstr(capability));
}

bool HasCapability(const char* name) {
    char* value = tigetstr(name);
    return Present(value) && *value;
}

namespace {

void DescribeName(TerminalDescription* description) {
    // The environment's own string: TERM is never changed while the
    // program runs, and a message quotes it whole.
    const char* name = getenv("TERM");
    description->name = name ? name : "";
    // Cleared first, as DescribeTerminal returns with just these values when no entry loads.
    description->drivable = description->alternateScreen = description->cursorReport = false;
    description->keyStringCount = 0;
}

}  // namespace

void DescribeCurrentTerminal(TerminalDescription* description) {
    DescribeName(description);
    // tigetflag answers 0 for an absent flag and -1 for a name that is no flag, hence `<= 0`;
    // hardcopy (hc) and generic (gn) terminals are ruled out.
    description->drivable = HasCapability("cup") && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
    description->alternateScreen = HasCapability("smcup");
    description->cursorReport = HasCapability("u7");
    LearnKeyStrings(description);
}

void DescribeTerminal(int fd, TerminalDescription* description) {
    DescribeName(description);
    int error = 0;
    TERMINAL* before = cur_term;
    // With `error` given, setupterm returns on failure instead of ending the program; 1 in it
    // means the entry was found.
    if (setupterm(nullptr, fd, &error) != OK || error != 1) {
        set_curterm(before);
        return;
    }
    TERMINAL* probe = cur_term;
    DescribeCurrentTerminal(description);
    // The earlier entry becomes current before the probe is freed, so `cur_term` is not left
    // pointing at freed memory.
    set_curterm(before);
    del_curterm(probe);
}
