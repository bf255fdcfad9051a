// What the run-time asks of the two subsystems (the DOS file-system
// emulation in files/, the terminal in terminal/) without including them:
// each registers its part as the process starts (a static object's
// constructor in the subsystem), a plain pointer set once.  A part not
// registered (a program or test that links no such subsystem, or a signal
// before the constructors have run) is skipped.
//
// The one clean-up of an end that does not pass through the program's own
// end lives here: the files the run left unfinished removed, the terminal
// given back, in signal handlers as well as on the ordinary path.
#ifndef TOVREN_PLATFORM_HOST_SUBSYSTEMS_H
#define TOVREN_PLATFORM_HOST_SUBSYSTEMS_H

// The terminal's part; every member but `sync` is async-signal-safe.
struct HostTerminalPart {
    void (*restoreInSignal)();       // the user's modes and screen back
    void (*discardInputInSignal)();  // type-ahead meant for the program dropped
    void (*resumedInSignal)();       // continued after a stop
    void (*resizedInSignal)();       // the window changed size
    // The terminal brought in line with the console before anything else
    // (standard output, standard error) reaches it.
    void (*sync)();
};
void HostRegisterTerminalPart(const HostTerminalPart* part);
// The registered part, or null.
const HostTerminalPart* HostTerminal();

// The files' part: removes the files this run created and has not closed
// yet.  Async-signal-safe.
void HostRegisterFilesPart(void (*removeUnfinished)());

// What a clean-up does.
enum HostCleanUpParts {
    // The terminal as the user had it, the unread keys dropped.  For a
    // signal handler: on the ordinary path the program's end gives the
    // terminal back itself, after its last message.
    CleanUpTerminal = 1,
    // The unfinished files removed.
    CleanUpUnfinishedFiles = 2,
};
// Does `parts` (HostCleanUpParts or'ed), the terminal first.  Async-signal-
// safe; the caller ends the run its own way afterwards.
void HostCleanUp(int parts);

// The terminal's sync, when one is registered.
void HostSyncConsole();

#endif
