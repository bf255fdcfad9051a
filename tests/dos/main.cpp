// DOSTEST.EXE: the DOS platform layer checked from inside DOS.  Built like
// SETUP.EXE (same layer, same core), with its own ProgramMain.  The first
// word of the command line picks what it does:
//
//   UNIT [KEEPSNONE] [ON x OTHER y FROM z]
//                 console, file, directory, memory and key checks; one line
//                 per check in RESULT.TXT ("PASS name" or "FAIL name ...")
//                 and a last line "DONE".  Also writes two lines to standard
//                 output and reads four key bytes from standard input.
//   CRIT          raises INT 24h itself, as DOS would, and checks what the
//                 entry hands back and keeps (keys from standard input);
//                 results in RESULT.TXT as for UNIT.
//   TERM          draws a known screen, enters SUB, raises INT 24h and
//                 leaves the rest to the terminate path (key Esc).
//   PAINT         fills the screen with a known pattern, cursor at (5,7).
//   DUMP name     the screen, cursor, cursor shape, the BIOS's inter-
//                 application bytes and the current directories, to `name`.
//   STAMP names   "NAME time date size" for each file on standard output.
//   VIDEO kind    a screen to start SETUP.EXE on (dostest.h).
//   STATE name    video state, BREAK, vectors, directory and cells to `name`.
//   SPY log prog  runs `prog` with INT 21h watched; what it saw to `log`:
//                 the stamps set, memory, and the open, close and delete
//                 requests made.
#include "tests/dos/dostest.h"

using namespace dostest;

int ProgramMain() {
    SplitCommandLine();
    if (wordCount == 0) return 9;
    const char* mode = words[0];
    if (SameText(mode, "UNIT")) {
        // UNIT [KEEPSNONE] [ON x OTHER y FROM z]: run on drive x, select
        // drive y as another one, DOSTEST.EXE loaded from drive z.
        for (int i = 1; i < wordCount; ++i) {
            if (SameText(words[i], "KEEPSNONE")) dosKeepsAttributes = false;
            if (i + 1 < wordCount && words[i + 1][0] >= 'A' && words[i + 1][0] <= 'Z') {
                int named = words[i + 1][0] - 'A';
                if (SameText(words[i], "ON")) dosTestDrive = static_cast<uint32_t>(named);
                if (SameText(words[i], "OTHER")) dosOtherDrive = named;
                if (SameText(words[i], "FROM")) dosProgramDrive = words[i + 1][0];
            }
        }
        return Unit();
    }
    if (SameText(mode, "SPY") && wordCount == 3) return Spy(words[1], words[2]);
    if (SameText(mode, "CRIT")) return Critical();
    if (SameText(mode, "TERM")) return Terminate();
    if (SameText(mode, "PAINT")) {
        Paint();
        return 0;
    }
    if (SameText(mode, "DUMP") && wordCount == 2) return Dump(words[1]);
    if (SameText(mode, "STAMP")) return Stamps();
    if (SameText(mode, "VIDEO") && wordCount == 2) return SetVideoState(words[1]);
    if (SameText(mode, "STATE") && wordCount == 2) return DumpState(words[1]);
    return 9;
}
