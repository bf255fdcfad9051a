// The disk-error dialog.  It runs inside the DOS call that met the error, so
// it makes no memory or directory call of its own: its save area is set
// aside with the program, and the change to the root directory on the way
// out goes through the platform's exit-safe service.
#include "ui/dialog.h"

#include "base/text.h"
#include "platform/console.h"
#include "platform/services.h"
#include "setup/flow.h"
#include "setup/routines.h"
#include "ui/window.h"

namespace {

const int DialogLeft = 15;
const int DialogTop = 10;
const int DialogRight = 66;
const int DialogBottom = 16;
const int DialogCells = (DialogRight - DialogLeft + 1) * (DialogBottom - DialogTop + 1);

// The cells under the dialog: 52 columns by 7 rows.
uint8_t saveArea[DialogCells * CellBytes];

const uint8_t EscapeByte = 27;
const uint8_t RetryByte = 'R';

void Draw() {
    DrawWindow(DialogLeft, DialogTop, DialogRight, DialogBottom, 4, 15, "", 0);
    MoveCursor(40, 11);
    CenterText("A disk error has occured!");
    MoveCursor(40, 14);
    CenterText("Press 'R' to retry.");
    MoveCursor(40, 15);
    CenterText("Press ESC to terminate Install Program.");
}

// The low byte of the key, a-z turned into capitals: for an extended key it
// is the scan code, so Insert (82) retries like R.
uint8_t AnswerByte(KeyCode key) {
    return static_cast<uint8_t>(UpperCase(static_cast<char>(key & 0xFF)));
}

// The program ends right after this answer, so the user's start-up screen
// comes back here, with the message at the start-up cursor.
void Terminate() {
    ShowUserScreen();
    WriteText("Installation terminated!\r\n");
    SwitchToRootAtExit();
    SetCursorShape(CursorNormal);
}

}  // namespace

extern "C" uint8_t DiskErrorDialog() {
    TextState entryState;
    ReadTextState(&entryState);
    // A screen that cannot show the dialog (40 columns, graphics) gives way
    // to the program's own while it stands.
    bool switched = EnterProgramMode();
    ReadRect(DialogLeft, DialogTop, DialogRight, DialogBottom, saveArea);
    // Other keys draw the dialog anew over itself: what lies under it comes
    // back only with the answer, so the screen never shows it in between
    // (over the user's screen, that would give the terminal back to the
    // user, and take it again, at every key).
    uint8_t byte;
    do {
        Draw();
        byte = AnswerByte(WaitKey());
    } while (byte != EscapeByte && byte != RetryByte);
    WriteRect(DialogLeft, DialogTop, DialogRight, DialogBottom, saveArea);
    uint8_t answer = AnswerRetry;
    if (byte == EscapeByte) {
        Terminate();
        answer = AnswerTerminate;
    } else if (switched) {
        ShowUserScreen();
    }
    RestoreTextState(&entryState);
    return answer;
}
