// The run from entry to exit status: the user's screen and directories are
// kept intact around everything the program does.
#include "setup/flow.h"

#include "catalogue/catalogue.h"
#include "install/copy.h"
#include "platform/console.h"
#include "platform/services.h"
#include "setup/routines.h"
#include "ui/dialog.h"
#include "ui/picker.h"
#include "ui/window.h"

TextState StartupTextState;
uint8_t* ScreenSave;

namespace {

const char MainTitle[] = "TOVREN Sound Driver Setup - Version 1.0";
const char Heading[] = "Digitized Sound Driver Selection Menu";
const char Hint[] = "Press ESC to cancel DEMO.";
const char ListTitle[] = "Sound Drivers Available";
const char NoDriversMessage[] = "No sound drivers found.\n";
const char CancelledMessage[] = "No driver selected.\n";
const char InstallFailedMessage[] = "Driver installation failed.\n";
const char NoScreenMemoryMessage[] = "Not enough memory to start Setup.\n";

// The flow's own storage for the length of the run.
DriverNameSlot driverNames[DriverSlots];
char startingDirectory[DirectoryBufferSize];
char programDirectory[DirectoryBufferSize];

// Screen, console state and cursor shape as the program found them.  A
// run without the screen saved none, and has nothing to put back.
void PutUserScreenBack() {
    SetCursorShape(CursorNormal);
    if (ScreenSave == 0) return;
    ShowUserScreen();
}

// The program's 80x25 screen; on a screen of more rows, those below it show
// blank while the program runs.
void DrawSelectionScreen() {
    EnterProgramMode();
    TextState now;
    ReadTextState(&now);
    if (now.screenRows > ScreenRows) ClearRegion(1, ScreenRows + 1, ScreenColumns, now.screenRows, 0, 7);
    DrawWindow(1, 1, 80, 25, 1, 15, MainTitle, 0);
    MoveCursor(40, 3);
    CenterText(Heading);
    MoveCursor(40, 24);
    CenterText(Hint);
    DrawWindow(16, 6, 63, 20, 7, 0, ListTitle, 1);
}

}  // namespace

void ShowUserScreen() {
    LeaveProgramMode();
    WriteRect(1, 1, StartupTextState.screenColumns, StartupTextState.screenRows, ScreenSave);
    RestoreTextState(&StartupTextState);
}

int16_t RunSetup() {
    ReadTextState(&StartupTextState);
    // The whole of the user's screen: 4000 bytes for 80x25, more only for
    // a screen of more rows.
    uint32_t saveBytes =
        static_cast<uint32_t>(StartupTextState.screenColumns) * StartupTextState.screenRows * CellBytes;
    if (saveBytes <= 0xFFF0) ScreenSave = static_cast<uint8_t*>(HeapAllocate(static_cast<uint16_t>(saveBytes)));
    if (ScreenSave == 0) {
        // Nothing has been drawn or changed yet: say so and stop.
        WriteStdOut(NoScreenMemoryMessage);
        EndProgram(1);
    }
    ReadRect(1, 1, StartupTextState.screenColumns, StartupTextState.screenRows, ScreenSave);
    QueryCurrentDir(startingDirectory);
    QueryProgramDir(programDirectory);
    EnterDirectory(programDirectory);
    SetCriticalErrorDialog(DiskErrorDialog);
    HookInterrupt(CriticalErrorVector, CriticalErrorEntry);
    SetCursorShape(CursorHidden);

    char* soundList = 0;
    int16_t count = ScanDrivers(driverNames, &soundList);

    if (count == 0) {
        PutUserScreenBack();
        WriteStdOut(NoDriversMessage);
    } else {
        DrawSelectionScreen();
        int16_t chosen = PickFromList(17, 7, 62, 19, soundList, count, 0);
        ClearRegion(16, 6, 63, 20, 1, 15);
        ClearRegion(2, 24, 79, 24, 1, 15);
        PutUserScreenBack();
        if (chosen == -1) {
            WriteStdOut(CancelledMessage);
        } else if (CopyMatching(driverNames[chosen], InstalledDriverName) == 0) {
            // The installed driver, if any, is still the one from before.
            WriteStdOut(InstallFailedMessage);
        }
    }
    return static_cast<int16_t>(EnterDirectory(startingDirectory));
}

void FatalExit(const char* message) {
    PutUserScreenBack();
    WriteText(message);
    EndProgram(1);
}
