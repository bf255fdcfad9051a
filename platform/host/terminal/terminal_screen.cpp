// The program's screen on the terminal: curses started the first time it
// must be shown, the PC attributes as its colours, the 80x25 cells painted
// (only what changed), and the user's screen put back on every way out.
#include <curses.h>
#include <term.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/host/terminal/codepage.h"
#include "platform/host/terminal/colour.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/terminal/terminal_state.h"
#include "platform/host/terminal/terminfo.h"
#include "platform/host/terminal/tty_modes.h"

namespace {

// The request on a terminal smaller than the screen; only Esc works then
// (terminal_input.cpp).
const char EnlargeMessage[] = "Please enlarge the terminal to 80x25 \u2013 Esc cancels";
const char EnlargeMessageAscii[] = "Please enlarge the terminal to 80x25 - Esc cancels";
const uint8_t EnlargeAttribute = 0x07;

SCREEN* cursesScreen = nullptr;
FILE* outputFile = nullptr;
FILE* inputFile = nullptr;
bool cursesFailed = false;

// Where the user's cursor stood when the program's screen came up, for a
// terminal without an alternate screen (-1: not known).
int userCursorRow = -1;
int userCursorColumn = -1;
ColourScheme scheme = ColourNone;

// What the program last asked to show, and what stands on the curses
// screen now (invalid after a suspension or a resize).
uint8_t wanted[ScreenCells * CellBytes];
int wantedColumn = 0;
int wantedRow = 0;
bool wantedCursorVisible = true;
uint8_t painted[ScreenCells * CellBytes];
bool paintedValid = false;
// True while the enlarge request stands in place of the picture.
bool askingToEnlarge = false;

// sgr0, cnorm, the input modes off and userScreenBack, prepared while
// curses starts, whole, so that a signal handler can put the terminal back
// with one write(): the handler takes `restoreBytes` and `restoreLength`,
// which are set only once the sequence is complete (and its length put to
// 0 before it changes again).
// The handler's copy lies in memory of its own that nothing lets go, not
// even the end of the program: a signal in the middle of the end still
// finds it.
Sequence restoreSequence;
char* restoreCopy = nullptr;
size_t restoreCopySize = 0;
const char* volatile restoreBytes = nullptr;
volatile size_t restoreLength = 0;
// The input modes while the program's screen is shown, and off again: the
// cursor keys' application mode (the keys' strings in the description are
// that mode's) and bracketed paste.  Never the keypad's application mode:
// then many terminals send the keypad's digit codes whatever NumLock says,
// and without NumLock its keys must be the gray keys, as on a PC.
// The alternate screen on, and what puts the user's screen back: what was
// drawn erased, on every terminal (one whose alternate screen is off, or
// that was resized under it, would show it still), then the alternate
// screen off, or without one, the cursor back where it was.
Sequence inputModesOn, inputModesOff, alternateOn, userScreenBack;

const char PasteModeOn[] = "\x1b[?2004h";
const char PasteModeOff[] = "\x1b[?2004l";

// The description's string `capability` without the keypad's application
// mode (`keypadMode`, Esc = or Esc >), then `extra`; false when memory for
// it could not be had.
bool SetInputModes(Sequence* sequence, const char* capability, char keypadMode, const char* extra) {
    Sequence whole;
    SetSequence(&whole, capability);
    sequence->Clear();
    const char* bytes = whole.Text();
    for (size_t i = 0; i < whole.Length(); ++i) {
        if (bytes[i] == 27 && i + 1 < whole.Length() && bytes[i + 1] == keypadMode) {
            ++i;
            continue;
        }
        sequence->Append(bytes[i]);
    }
    AppendTerminfoText(sequence, extra);
    return whole.Complete() && sequence->Complete();
}

// The control strings the screen writes, each whole, from the current
// terminal's description; false when memory for one could not be had.
bool PrepareSequences() {
    restoreLength = 0;
    restoreBytes = nullptr;
    bool complete = SetInputModes(&inputModesOn, "smkx", '=', PasteModeOn);
    complete = SetInputModes(&inputModesOff, "rmkx", '>', PasteModeOff) && complete;
    SetSequence(&alternateOn, "smcup");
    userScreenBack.Clear();
    AppendTerminfoText(&userScreenBack, tigetstr("sgr0"));
    AppendTerminfoText(&userScreenBack, tigetstr("clear"));
    if (terminal.description.alternateScreen) {
        AppendTerminfoText(&userScreenBack, tigetstr("rmcup"));
    } else if (userCursorRow >= 0 && HasCapability("cup")) {
        AppendTerminfoText(&userScreenBack, tiparm(tigetstr("cup"), userCursorRow, userCursorColumn));
    }
    restoreSequence.Clear();
    AppendTerminfoText(&restoreSequence, tigetstr("sgr0"));
    AppendTerminfoText(&restoreSequence, tigetstr("cnorm"));
    restoreSequence.Append(inputModesOff.Text(), inputModesOff.Length());
    restoreSequence.Append(userScreenBack.Text(), userScreenBack.Length());
    const Sequence* all[] = {&alternateOn, &userScreenBack, &restoreSequence};
    for (const Sequence* sequence : all) complete = complete && sequence->Complete();
    if (!complete) return false;
    if (restoreCopySize < restoreSequence.Length()) {
        char* grown = static_cast<char*>(realloc(restoreCopy, restoreSequence.Length()));
        if (grown == nullptr) return false;
        restoreCopy = grown;
        restoreCopySize = restoreSequence.Length();
    }
    memcpy(restoreCopy, restoreSequence.Text(), restoreSequence.Length());
    restoreBytes = restoreCopy;
    restoreLength = restoreSequence.Length();
    return true;
}

// The description's RGB capability, which may be a flag, a number (the
// bits of each colour) or a string (the bits of red, green and blue).
bool HasRgbCapability() {
    const char* text = tigetstr("RGB");
    return tigetflag("RGB") > 0 || tigetnum("RGB") > 0 ||
           (text != nullptr && text != reinterpret_cast<char*>(-1) && *text);
}

void SetUpColours() {
    scheme = ColourNone;
    if (!has_colors() || start_color() != OK) return;
    // No cell is drawn in pair 0, the terminal's own default colours: they
    // are the user's choice (dark on light, say), not the PC's.  curses is
    // told they are the defaults all the same, so that it goes back to
    // them between updates with one short sequence and clears the screen
    // with one where it can.
    use_default_colors();
    ColourCapabilities capabilities = {COLORS, COLOR_PAIRS, HasRgbCapability()};
    scheme = SchemeFor(capabilities);
    bool rgb = ColoursAreRgb(capabilities);
    for (int pair = 1; pair <= PairCount(scheme); ++pair) {
        short foreground, background;
        PairColours(scheme, pair, &foreground, &background);
        init_extended_pair(pair, ColourValue(foreground, rgb), ColourValue(background, rgb));
    }
}

// curses sends every cursor move at once until its screen has been left and
// taken up again, so a first picture would go out in dozens of small
// writes.  Its screen is left once before anything is shown, with what it
// would send thrown away (its descriptor on /dev/null meanwhile, where its
// change of terminal modes fails harmlessly): every picture, the first
// too, then goes out in one piece at the end of its update.
void LeaveCursesUnseen(int outputFd) {
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int kept = fcntl(outputFd, F_DUPFD_CLOEXEC, 0);
    if (sink >= 0 && kept >= 0 && dup3(sink, outputFd, O_CLOEXEC) >= 0) {
        endwin();
        dup3(kept, outputFd, O_CLOEXEC);
    }
    if (sink >= 0) close(sink);
    if (kept >= 0) close(kept);
    // curses enables the terminal's line-drawing set only when it starts,
    // and that went to /dev/null too: it is sent again ahead of the first
    // picture, which draws the frames from that set where the locale has
    // no box characters.
    const char* enableLineDrawing = tigetstr("enacs");
    if (enableLineDrawing != nullptr && enableLineDrawing != reinterpret_cast<char*>(-1))
        WriteToTerminal(enableLineDrawing, strlen(enableLineDrawing));
}

// curses let go again before anything is written to the terminal (what it
// prepared goes to /dev/null), and the user's modes back.
void LetCursesGo(int outputFd) {
    int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
        dup3(sink, outputFd, O_CLOEXEC);
        close(sink);
    }
    delscreen(cursesScreen);
    cursesScreen = nullptr;
    RestoreUserModes(terminal.fd, TCSANOW);
}

// Starts curses on the terminal; this is the moment the alternate screen
// comes up.  A terminal curses cannot drive is given up once, and the
// console then runs as if nothing were shown.
bool StartCurses() {
    if (cursesScreen) return true;
    if (cursesFailed || terminal.fd < 0 || (terminal.described && !terminal.description.drivable)) return false;
    int outputFd = fcntl(terminal.fd, F_DUPFD_CLOEXEC, 0);
    int inputFd = fcntl(terminal.fd, F_DUPFD_CLOEXEC, 0);
    outputFile = outputFd >= 0 ? fdopen(outputFd, "w") : nullptr;
    inputFile = inputFd >= 0 ? fdopen(inputFd, "r") : nullptr;
    if (outputFile && inputFile) cursesScreen = newterm(nullptr, outputFile, inputFile);
    // curses has read the terminal's description; a terminal it cannot
    // drive is let go again before anything is written to it.
    if (cursesScreen) {
        set_term(cursesScreen);
        DescribeFromCurses();
        if (!terminal.description.drivable) LetCursesGo(outputFd);
    } else {
        EnsureDescribed();
    }
    if (cursesScreen) {
        if (!terminal.description.alternateScreen &&
            !(terminal.description.cursorReport && AskCursorPosition(&userCursorRow, &userCursorColumn)))
            userCursorRow = userCursorColumn = -1;
        set_term(cursesScreen);
        // Every string the screen will send, whole, before anything is
        // sent: without memory for them the screen is not shown at all.
        if (!PrepareSequences()) LetCursesGo(outputFd);
    }
    if (!cursesScreen) {
        if (outputFile) fclose(outputFile); else if (outputFd >= 0) close(outputFd);
        if (inputFile) fclose(inputFile); else if (inputFd >= 0) close(inputFd);
        outputFile = inputFile = nullptr;
        cursesFailed = true;
        return false;
    }
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    struct termios programMode;
    if (tcgetattr(terminal.fd, &programMode) == 0) {
        KeepOnlySuspend(&programMode);
        tcsetattr(terminal.fd, TCSANOW, &programMode);
        def_prog_mode();
    }
    SetUpColours();
    LeaveCursesUnseen(outputFd);
    return true;
}

// curses learns the terminal's size from the terminal itself (never from
// LINES and COLUMNS, which are removed when the terminal is opened).
void FollowTerminalSize() {
    struct winsize size;
    if (ioctl(terminal.fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    if (size.ws_row != LINES || size.ws_col != COLS) resizeterm(size.ws_row, size.ws_col);
}

void DrawCell(int index) {
    uint8_t character = wanted[index * 2];
    CellLook look = LookOf(wanted[index * 2 + 1], scheme);
    attr_t attributes = (look.bold ? A_BOLD : 0) | (look.reverse ? A_REVERSE : 0);
    int y = index / ScreenColumns;
    int x = index % ScreenColumns;
    if (terminal.utf8) {
        wchar_t text[2] = {static_cast<wchar_t>(Cp437CodePoint(character)), 0};
        cchar_t cell;
        setcchar(&cell, text, attributes, static_cast<short>(look.pair), nullptr);
        mvwadd_wch(stdscr, y, x, &cell);
    } else {
        AsciiGlyph glyph = Cp437Ascii(character);
        chtype shown = glyph.lineDrawing ? NCURSES_ACS(glyph.lineDrawing)
                                         : static_cast<chtype>(static_cast<unsigned char>(glyph.text));
        mvwaddch(stdscr, y, x, shown | attributes | COLOR_PAIR(look.pair));
    }
}

// The attribute that most blank cells of `wanted` have, when a screen
// erased in it can be drawn on: curses adds the background's video
// attributes to every cell written, and gives its colour pair to cells of
// pair 0, so it must be colour alone and no other cell may use pair 0.
// -1 otherwise.
int CommonBlankAttribute() {
    int counts[256] = {};
    for (int index = 0; index < ScreenCells; ++index) {
        if (wanted[index * 2] == ' ') ++counts[wanted[index * 2 + 1]];
    }
    int best = 0x07;
    for (int attribute = 0; attribute < 256; ++attribute) {
        if (counts[attribute] > counts[best]) best = attribute;
    }
    CellLook look = LookOf(static_cast<uint8_t>(best), scheme);
    if (look.bold || look.reverse) return -1;
    for (int index = 0; index < ScreenCells; ++index) {
        uint8_t attribute = wanted[index * 2 + 1];
        if (attribute != best && LookOf(attribute, scheme).pair == 0) return -1;
    }
    return best;
}

// Makes a blank in `attribute` the window's background, which werase fills
// with and curses clears the terminal in.
void SetEraseBackground(uint8_t attribute) {
    CellLook look = LookOf(attribute, scheme);
    attr_t attributes = (look.bold ? A_BOLD : 0) | (look.reverse ? A_REVERSE : 0);
    if (terminal.utf8) {
        wchar_t text[2] = {L' ', 0};
        cchar_t blank;
        setcchar(&blank, text, attributes, static_cast<short>(look.pair), nullptr);
        wbkgrndset(stdscr, &blank);
    } else {
        wbkgdset(stdscr, ' ' | attributes | COLOR_PAIR(look.pair));
    }
}

// Brings the curses screen in line with `wanted`: only changed cells are
// written, and curses sends only what differs from the terminal.  A
// terminal smaller than 80x25 gets a message instead of a broken picture.
void Paint() {
    int height, width;
    getmaxyx(stdscr, height, width);
    if (height < ScreenRows || width < ScreenColumns) {
        SetEraseBackground(EnlargeAttribute);
        werase(stdscr);
        CellLook look = LookOf(EnlargeAttribute, scheme);
        wattr_set(stdscr, look.bold ? A_BOLD : A_NORMAL, static_cast<short>(look.pair), nullptr);
        const char* message = terminal.utf8 ? EnlargeMessage : EnlargeMessageAscii;
        int length = static_cast<int>(sizeof EnlargeMessageAscii) - 1;  // in characters
        int x = width > length ? (width - length) / 2 : 0;
        mvwaddnstr(stdscr, height / 2, x, message, -1);
        wattr_set(stdscr, A_NORMAL, 0, nullptr);
        curs_set(0);
        paintedValid = false;
        askingToEnlarge = true;
        wnoutrefresh(stdscr);
        doupdate();
        return;
    }
    askingToEnlarge = false;
    // A fresh picture starts from a screen erased in the colour of its
    // most common blank, so those cells cost nothing to send (terminals
    // that erase in the current background do it in one sequence).
    int eraseAttribute = -1;
    if (!paintedValid) {
        eraseAttribute = CommonBlankAttribute();
        if (eraseAttribute >= 0) SetEraseBackground(static_cast<uint8_t>(eraseAttribute));
        werase(stdscr);
    }
    for (int index = 0; index < ScreenCells; ++index) {
        if (paintedValid && painted[index * 2] == wanted[index * 2] &&
            painted[index * 2 + 1] == wanted[index * 2 + 1])
            continue;
        if (!paintedValid && wanted[index * 2] == ' ' && wanted[index * 2 + 1] == eraseAttribute)
            continue;
        DrawCell(index);
    }
    memcpy(painted, wanted, sizeof painted);
    paintedValid = true;
    // A hidden cursor may stay wherever the last change left it, which
    // spares a cursor move on every update.
    leaveok(stdscr, wantedCursorVisible ? FALSE : TRUE);
    if (wantedCursorVisible) wmove(stdscr, wantedRow, wantedColumn);
    curs_set(wantedCursorVisible ? 1 : 0);
    wnoutrefresh(stdscr);
    doupdate();
    // Later cells are written as they are, not merged with a background.
    if (eraseAttribute >= 0) SetEraseBackground(0x07);
}

// The program's screen comes back (first showing, after a leave, after a
// stop): the input modes on, the whole picture repainted.
void StartShowing() {
    FollowTerminalSize();
    paintedValid = false;
    terminal.showing = 1;
    Paint();
    WriteSequence(inputModesOn);
}

// Back to the user's own screen, as a stop's handler gives it back: the
// prepared sequence (the input modes off, what was drawn erased, the
// alternate screen off) and the user's terminal modes.  Not through
// endwin, which leaves the alternate screen before anything can erase it,
// with the cursor moved to the bottom line: where the alternate screen is
// off, the cursor must stay at the top left of the erased screen.
void StopShowing() {
    fflush(outputFile);
    WriteSequence(restoreSequence);
    reset_shell_mode();
    terminal.givenBack = 1;
    terminal.showing = 0;
    askingToEnlarge = false;
    paintedValid = false;
}

// The program's screen after the terminal was given back (a leave, a
// stop): its modes, its alternate screen, and the whole picture.
void ShowAgain() {
    reset_prog_mode();
    if (terminal.givenBack) WriteSequence(alternateOn);
    terminal.givenBack = 0;
    // curses believes the cursor is as it left it; make it send its state.
    curs_set(wantedCursorVisible ? 0 : 1);
    clearok(curscr, TRUE);
    StartShowing();
}

// After a stop (Ctrl-Z, then fg) the terminal is as the user had it; the
// program's modes and screen come back before the next key is read.
}  // namespace

void ScreenResume(const struct termios* readMode) {
    if (terminal.showing) {
        ShowAgain();
    } else if (readMode) {
        tcsetattr(terminal.fd, TCSANOW, readMode);
    }
}

void ScreenResized() {
    if (!terminal.showing) return;
    FollowTerminalSize();
    paintedValid = false;
    clearok(curscr, TRUE);
    Paint();
}

void ScreenClose() {
    if (!cursesScreen) return;
    if (terminal.showing) StopShowing();
    restoreLength = 0;
    restoreBytes = nullptr;
    terminal.showing = 0;
    delscreen(cursesScreen);
    cursesScreen = nullptr;
    fclose(outputFile);
    fclose(inputFile);
    outputFile = inputFile = nullptr;
}

void ScreenReset() {
    cursesFailed = false;
    paintedValid = false;
    askingToEnlarge = false;
}

bool ScreenAsksToEnlarge() { return terminal.showing && askingToEnlarge; }

void ScreenRestoreInSignal() {
    size_t length = restoreLength;
    const char* bytes = restoreBytes;
    if (!terminal.showing || length == 0 || bytes == nullptr) return;
    WriteToTerminal(bytes, length);
    terminal.givenBack = 1;
}

bool TerminalShowing() { return terminal.showing != 0; }

void TerminalShow(const uint8_t* cells, int cursorColumn, int cursorRow, bool cursorVisible) {
    HoldTerminalSignals held;
    memcpy(wanted, cells, sizeof wanted);
    wantedColumn = cursorColumn;
    wantedRow = cursorRow;
    wantedCursorVisible = cursorVisible;
    if (!StartCurses()) return;
    if (!terminal.showing) {
        // A continuation while the user's screen was up needs nothing more.
        terminal.resumed = 0;
        if (terminal.givenBack) ShowAgain();
        else StartShowing();
    } else if (terminal.resumed) {
        // Continued since the last picture: the terminal is the user's.
        terminal.resumed = 0;
        ScreenResume(nullptr);
    } else {
        Paint();
    }
}

// The user's screen comes back; the next showing repaints all.
void TerminalLeave() {
    if (!terminal.showing) return;
    HoldTerminalSignals held;
    StopShowing();
}

void TerminalWriteText(uint8_t byte) {
    if (terminal.fd < 0) return;
    char text[4];
    size_t length = 1;
    switch (byte) {
    case 7: text[0] = '\a'; break;
    case 8: text[0] = '\b'; break;
    case 10: text[0] = '\n'; break;
    case 13: text[0] = '\r'; break;
    default:
        if (terminal.utf8) length = Cp437Utf8(byte, text);
        else text[0] = Cp437Ascii(byte).text;
    }
    WriteToTerminal(text, length);
}

void TerminalBell() {
    if (terminal.showing) beep();
    else WriteToTerminal("\a", 1);
}
