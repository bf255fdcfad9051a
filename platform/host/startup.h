// The host program's start and end, as programs/linux calls them: the
// drives mapped and the console opened for an interactive run, the mapping
// alone for a run without the screen, and the one way out.
#ifndef TOVREN_PLATFORM_HOST_STARTUP_H
#define TOVREN_PLATFORM_HOST_STARTUP_H

// Which folder the drives could not be mapped without; what the program
// says about it is the program's own.
enum HostMapResult {
    HostMapped,
    HostStartFolderUnopened,    // the folder the program was started in
    HostProgramFolderUnopened,  // the folder it was loaded from
};

// Called once by main() with the program file's host path: maps the drives
// (C: the start folder, the program's folder below it or as D:), builds the
// environment block, opens /dev/tty for the console when there is one,
// installs the signal handlers.  When a folder cannot be opened, nothing
// else is done and the answer says which: the program then says so and
// ends before it touches anything.
HostMapResult HostStart(const char* programPath);
// As HostStart, for a run told which folder to work on: `startFolder` is
// drive C: and the current folder is not opened.
HostMapResult HostStartIn(const char* startFolder, const char* programPath);

// Maps the drives as HostStart does, for a program file `programPath`
// (a host path, not followed if it is a symbolic link; its folder is the
// program's folder) started in the host
// folder `startFolder`.  Current drive C:, every current directory the root.
// Both folders are opened here and held for the run; paths of any length
// work.  False, with no drive mapped, when either folder cannot be opened:
// a folder that cannot be had is never replaced by another one.
bool HostMapDrives(const char* startFolder, const char* programPath);
// Which folder the last HostMapDrives could not open (HostMapped after one
// that mapped the drives).
HostMapResult HostMapFailure();
// The text the run writes on standard output, before it ends with status
// 1, when the program's folder, opened as the drives were mapped, cannot be
// opened again as the run enters it: the program's own message for a
// folder it was loaded from that cannot be opened.  (The reason goes to
// standard error.)
void HostSetFolderLostText(const char* text);

// For a run that never opens the console (--list, --install): text written
// on the console from now on (a fatal message) goes to standard error, one
// "tovren-setup: " line for each of its lines.
void HostConsoleMessagesToStdErr();

// Ends the program with `status` (or calls the test hook of HostOnEnd):
// standard output flushed, the console closed.
[[noreturn]] void HostEnd(int status);

#endif
