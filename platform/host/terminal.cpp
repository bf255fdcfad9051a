// The terminal side of the console.  curses is started only the first time
// the program's screen must be shown, because starting it switches the
// terminal to its alternate screen; a run that never draws leaves the
// user's terminal exactly as it was.  curses only draws: keys are read and
// decoded here, from the bytes the terminal sends, after the terminal's own
// description and the common VT100/xterm forms (key_decoder.h).
#include <curses.h>
#include <term.h>

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/host/codepage.h"
#include "platform/host/colour.h"
#include "platform/host/key_decoder.h"
#include "platform/host/terminal.h"

namespace {

const char EnlargeMessage[] = "Please enlarge the terminal to 80x25";
// How long a terminal may take to answer where its cursor is.
const int CursorReportMilliseconds = 300;

int ttyFd = -1;
bool termiosSaved = false;
struct termios savedTermios;
bool utf8 = false;

SCREEN* cursesScreen = nullptr;
FILE* outputFile = nullptr;
FILE* inputFile = nullptr;
bool cursesFailed = false;
volatile sig_atomic_t showing = 0;
// Set by the signal handlers, acted on before the next key is read.
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t resized = 0;
// Set when a stop's handler has put the user's screen back over the
// program's (a SIGSTOP from outside gives no such chance).
volatile sig_atomic_t givenBack = 0;

// What the terminal's description says, read when first needed.
bool probed = false;
bool drivable = false;
bool alternateScreen = false;
bool cursorReport = false;
char terminalName[64];
TerminalKeyString keyStrings[48];
size_t keyStringCount = 0;

// The keys being decoded, and keys decoded but not yet delivered (typed
// while the cursor report was awaited, or the second of two one byte
// completed).
KeyDecoder decoder;
DecodedKey decodedKeys[64];
int decodedCount = 0;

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

// sgr0, cnorm, rmkx and rmcup (or, without an alternate screen, an erase
// and the user's cursor position), prepared while curses runs so a signal
// handler can put the terminal back with one write().
char restoreSequence[256];
volatile size_t restoreLength = 0;
// Keypad transmit mode on and off, the alternate screen on, and what puts
// the user's screen back on a terminal without one (erase, cursor back).
struct Sequence {
    char bytes[128];
    size_t length;
};
Sequence keypadOn, keypadOff, alternateOn, userScreenBack;

bool CodesetIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (strcmp(codeset, "UTF-8") == 0 || strcmp(codeset, "utf8") == 0);
}

// The user's locale where it is UTF-8; otherwise a UTF-8 character type if
// the system has one; otherwise the glyphs fall back to ASCII.
void SetUpLocale() {
    setlocale(LC_ALL, "");
    utf8 = CodesetIsUtf8();
    if (!utf8 && setlocale(LC_CTYPE, "C.UTF-8")) utf8 = CodesetIsUtf8();
}

void WriteAll(const char* bytes, size_t count) {
    while (count > 0 && ttyFd >= 0) {
        ssize_t done = write(ttyFd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return;
        bytes += done;
        count -= static_cast<size_t>(done);
    }
}

// Appends a terminfo string without its "$<...>" padding delays.
size_t AppendText(char* buffer, size_t size, size_t length, const char* value) {
    if (!value || value == reinterpret_cast<char*>(-1)) return length;
    for (const char* p = value; *p && length < size; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        buffer[length++] = *p;
    }
    return length;
}

void SetSequence(Sequence* sequence, const char* capability) {
    sequence->length = AppendText(sequence->bytes, sizeof sequence->bytes, 0, tigetstr(capability));
}

void AppendCapability(const char* name) {
    restoreLength = AppendText(restoreSequence, sizeof restoreSequence, restoreLength, tigetstr(name));
}

void Write(const Sequence& sequence) { WriteAll(sequence.bytes, sequence.length); }

bool HasCapability(const char* name) {
    char* value = tigetstr(name);
    return value && value != reinterpret_cast<char*>(-1) && *value;
}

// The key strings of the terminal's description that start with Esc.  The
// keypad's corner and centre keys are left out: in application mode they
// are its digits, which the decoder knows as such.
void LearnKeyStrings() {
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
    keyStringCount = 0;
    for (const Capability& capability : capabilities) {
        char* value = tigetstr(capability.name);
        if (!value || value == reinterpret_cast<char*>(-1) || value[0] != 27 || value[1] == 0) continue;
        if (keyStringCount == sizeof keyStrings / sizeof keyStrings[0]) break;
        if (SetTerminalKeyString(&keyStrings[keyStringCount], value, capability.keyCode)) ++keyStringCount;
    }
}

// Reads the terminal's description (writing nothing): whether it can show
// the screen at all (it must be known and address its cursor), whether it
// has an alternate screen and a cursor report, and its key strings.
void ProbeTerminal() {
    const char* name = getenv("TERM");
    size_t length = 0;
    for (const char* p = name ? name : ""; *p && length < sizeof terminalName - 1; ++p)
        terminalName[length++] = (*p >= 32 && *p < 127) ? *p : '?';
    terminalName[length] = 0;
    drivable = alternateScreen = cursorReport = false;
    keyStringCount = 0;
    int error = 0;
    TERMINAL* before = cur_term;
    if (setupterm(nullptr, ttyFd, &error) != OK || error != 1) {
        set_curterm(before);
        return;
    }
    TERMINAL* probe = cur_term;
    drivable = HasCapability("cup") && tigetflag("hc") <= 0 && tigetflag("gn") <= 0;
    alternateScreen = HasCapability("smcup");
    cursorReport = HasCapability("u7");
    LearnKeyStrings();
    set_curterm(before);
    del_curterm(probe);
}

// The description is read when it is first needed (a run that never draws
// or reads a key needs none of it).
void EnsureProbed() {
    if (probed || ttyFd < 0) return;
    probed = true;
    ProbeTerminal();
    KeyDecoderStart(&decoder, utf8, keyStrings, keyStringCount);
}

// Every byte reaches the program as DOS gives it (Ctrl-C is byte 3), save
// the suspend character: Ctrl-Z (or whatever the user's stty says) stops
// the program as any other, and fg brings it back.
void KeepOnlySuspend(struct termios* mode) {
    mode->c_lflag |= ISIG;
    mode->c_cc[VINTR] = _POSIX_VDISABLE;
    mode->c_cc[VQUIT] = _POSIX_VDISABLE;
}

struct termios RawMode(const struct termios& from) {
    struct termios rawMode = from;
    rawMode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    rawMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    rawMode.c_cc[VMIN] = 1;
    rawMode.c_cc[VTIME] = 0;
    KeepOnlySuspend(&rawMode);
    return rawMode;
}

void KeepDecoded(const DecodedKey* keys, int count) {
    for (int i = 0; i < count; ++i) {
        if (decodedCount < static_cast<int>(sizeof decodedKeys / sizeof decodedKeys[0]))
            decodedKeys[decodedCount++] = keys[i];
    }
}

// Asks a terminal without an alternate screen where its cursor is (Esc [ 6 n,
// answered Esc [ row ; column R), so that it can be put back there.  The
// answer comes through the key decoder; keys typed meanwhile are kept for
// later.
void NoteUserCursor() {
    userCursorRow = userCursorColumn = -1;
    struct termios before;
    if (!cursorReport || tcgetattr(ttyFd, &before) != 0) return;
    struct termios rawMode = RawMode(before);
    tcsetattr(ttyFd, TCSANOW, &rawMode);
    WriteAll("\x1b[6n", 4);
    KeyDecoderExpectCursorReport(&decoder, true);
    int waited = 0;
    for (int length = 0; KeyDecoderAwaitsCursorReport(&decoder) && length < 48 &&
                         waited < CursorReportMilliseconds;) {
        struct pollfd entry = {ttyFd, POLLIN, 0};
        if (poll(&entry, 1, 20) <= 0) {
            waited += 20;
            continue;
        }
        uint8_t byte;
        if (read(ttyFd, &byte, 1) != 1) break;
        ++length;
        DecodedKey keys[2];
        int count = KeyDecoderFeed(&decoder, byte, keys);
        for (int i = 0; i < count; ++i) {
            if (keys[i].kind == DecodedCursorReport) {
                userCursorRow = keys[i].value - 1;
                userCursorColumn = keys[i].column - 1;
            } else {
                KeepDecoded(&keys[i], 1);
            }
        }
    }
    KeyDecoderExpectCursorReport(&decoder, false);
    tcsetattr(ttyFd, TCSANOW, &before);
}

void SetUpColours() {
    scheme = ColourNone;
    if (!has_colors() || start_color() != OK) return;
    // Pair 0 is the terminal's own default colours, which stand for light
    // grey on black (the DOS normal attribute, which the selection screen
    // never uses).  Only with default colours does curses clear the
    // terminal with one sequence instead of writing every cell.
    use_default_colors();
    scheme = SchemeFor(ColourCapabilities{COLORS, COLOR_PAIRS});
    for (int pair = 1; pair < PairsUsed(scheme); ++pair) {
        short foreground, background;
        PairColours(scheme, pair, &foreground, &background);
        init_pair(static_cast<short>(pair), foreground, background);
    }
}

// Starts curses on the terminal; this is the moment the alternate screen
// comes up.  A terminal curses cannot drive is given up once, and the
// console then runs as if nothing were shown.
bool StartCurses() {
    if (cursesScreen) return true;
    EnsureProbed();
    if (cursesFailed || ttyFd < 0 || !drivable) return false;
    if (!alternateScreen) NoteUserCursor();
    int outputFd = fcntl(ttyFd, F_DUPFD_CLOEXEC, 0);
    int inputFd = fcntl(ttyFd, F_DUPFD_CLOEXEC, 0);
    outputFile = outputFd >= 0 ? fdopen(outputFd, "w") : nullptr;
    inputFile = inputFd >= 0 ? fdopen(inputFd, "r") : nullptr;
    if (outputFile && inputFile) cursesScreen = newterm(nullptr, outputFile, inputFile);
    if (!cursesScreen) {
        if (outputFile) fclose(outputFile); else if (outputFd >= 0) close(outputFd);
        if (inputFile) fclose(inputFile); else if (inputFd >= 0) close(inputFd);
        outputFile = inputFile = nullptr;
        cursesFailed = true;
        return false;
    }
    set_term(cursesScreen);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    struct termios programMode;
    if (tcgetattr(ttyFd, &programMode) == 0) {
        KeepOnlySuspend(&programMode);
        tcsetattr(ttyFd, TCSANOW, &programMode);
        def_prog_mode();
    }
    SetUpColours();
    SetSequence(&keypadOn, "smkx");
    SetSequence(&keypadOff, "rmkx");
    SetSequence(&alternateOn, "smcup");
    userScreenBack.length = 0;
    if (!alternateScreen) {
        // What was drawn is erased and the cursor goes back where it was.
        Sequence* back = &userScreenBack;
        back->length = AppendText(back->bytes, sizeof back->bytes, 0, tigetstr("sgr0"));
        back->length = AppendText(back->bytes, sizeof back->bytes, back->length, tigetstr("clear"));
        if (userCursorRow >= 0 && HasCapability("cup"))
            back->length = AppendText(back->bytes, sizeof back->bytes, back->length,
                                      tiparm(tigetstr("cup"), userCursorRow, userCursorColumn));
    }
    restoreLength = 0;
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmkx");
    AppendCapability("rmcup");
    for (size_t i = 0; i < userScreenBack.length && restoreLength < sizeof restoreSequence; ++i)
        restoreSequence[restoreLength++] = userScreenBack.bytes[i];
    return true;
}

// curses learns the terminal's size from the terminal itself (never from
// LINES and COLUMNS, which are removed when the terminal is opened).
void FollowTerminalSize() {
    struct winsize size;
    if (ioctl(ttyFd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    if (size.ws_row != LINES || size.ws_col != COLS) resizeterm(size.ws_row, size.ws_col);
}

void DrawCell(int index) {
    uint8_t character = wanted[index * 2];
    CellLook look = LookOf(wanted[index * 2 + 1], scheme);
    attr_t attributes = (look.bold ? A_BOLD : 0) | (look.reverse ? A_REVERSE : 0);
    int y = index / ScreenColumns;
    int x = index % ScreenColumns;
    if (utf8) {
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
    if (utf8) {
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
        werase(stdscr);
        int length = static_cast<int>(sizeof EnlargeMessage) - 1;
        int x = width > length ? (width - length) / 2 : 0;
        mvwaddnstr(stdscr, height / 2, x, EnlargeMessage, width - x);
        curs_set(0);
        paintedValid = false;
        wnoutrefresh(stdscr);
        doupdate();
        return;
    }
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
// stop): keypad transmit mode on, the whole picture repainted.
void StartShowing() {
    FollowTerminalSize();
    paintedValid = false;
    showing = 1;
    Paint();
    Write(keypadOn);
}

// Back to the user's own screen: keypad mode off, curses suspended
// (endwin), and without an alternate screen what was drawn erased.
void StopShowing() {
    Write(keypadOff);
    curs_set(1);
    endwin();
    Write(userScreenBack);
    showing = 0;
    paintedValid = false;
}

// After a stop (Ctrl-Z, then fg) the terminal is as the user had it; the
// program's modes and screen come back before the next key is read.
void Resume(const struct termios* readMode) {
    if (showing) {
        reset_prog_mode();
        if (givenBack) Write(alternateOn);
        givenBack = 0;
        // curses believes the cursor is as it left it; make it send its state.
        curs_set(wantedCursorVisible ? 0 : 1);
        clearok(curscr, TRUE);
        StartShowing();
    } else if (readMode) {
        tcsetattr(ttyFd, TCSANOW, readMode);
    }
}

void Resized() {
    if (!showing) return;
    FollowTerminalSize();
    paintedValid = false;
    clearok(curscr, TRUE);
    Paint();
}

// A stop, a continuation or a resize is held off while the terminal is
// being written or a key decoded, and taken only where the reading loop
// waits (ppoll): a stop never cuts a picture in two, and a continuation
// is never missed just before the wait.
struct HoldTerminalSignals {
    sigset_t before;
    HoldTerminalSignals() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGTSTP);
        sigaddset(&held, SIGCONT);
        sigaddset(&held, SIGWINCH);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~HoldTerminalSignals() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// The next byte from the terminal: 1 with it, 0 after `milliseconds` of
// silence (-1 waits for ever), -1 when a signal came first, -2 when the
// terminal has gone.  The wait takes the signals `held` holds off.
int NextByte(int milliseconds, uint8_t* byte, const HoldTerminalSignals& held) {
    struct pollfd entry = {ttyFd, POLLIN, 0};
    struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    int ready = ppoll(&entry, 1, milliseconds < 0 ? nullptr : &wait, &held.before);
    if (ready < 0) return errno == EINTR ? -1 : -2;
    if (ready == 0) return 0;
    if (!(entry.revents & POLLIN)) return -2;
    ssize_t got = read(ttyFd, byte, 1);
    if (got == 1) return 1;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    return -2;
}

}  // namespace

bool TerminalOpen() {
    if (ttyFd >= 0) return true;
    SetUpLocale();
    // The screen's size is the terminal's own, whatever these say.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ttyFd < 0) return false;
    termiosSaved = tcgetattr(ttyFd, &savedTermios) == 0;
    cursesFailed = false;
    paintedValid = false;
    showing = 0;
    resumed = resized = givenBack = 0;
    probed = false;
    drivable = false;
    KeyDecoderStart(&decoder, utf8, nullptr, 0);
    decodedCount = 0;
    return true;
}

void TerminalClose() {
    if (cursesScreen) {
        if (showing) StopShowing();
        restoreLength = 0;
        showing = 0;
        delscreen(cursesScreen);
        cursesScreen = nullptr;
        fclose(outputFile);
        fclose(inputFile);
        outputFile = inputFile = nullptr;
    }
    if (ttyFd >= 0) {
        if (termiosSaved) tcsetattr(ttyFd, TCSADRAIN, &savedTermios);
        int fd = ttyFd;
        ttyFd = -1;
        close(fd);
    }
    termiosSaved = false;
    cursesFailed = false;
    paintedValid = false;
    drivable = false;
    probed = false;
}

bool TerminalPresent() { return ttyFd >= 0; }

const char* TerminalName() { return terminalName; }

bool TerminalShowing() { return showing != 0; }

void TerminalShow(const uint8_t* cells, int cursorColumn, int cursorRow, bool cursorVisible) {
    HoldTerminalSignals held;
    memcpy(wanted, cells, sizeof wanted);
    wantedColumn = cursorColumn;
    wantedRow = cursorRow;
    wantedCursorVisible = cursorVisible;
    if (!StartCurses()) return;
    if (!showing) {
        // A continuation while the user's screen was up needs nothing more.
        resumed = 0;
        StartShowing();
    } else if (resumed) {
        // Continued since the last picture: the terminal is the user's.
        resumed = 0;
        Resume(nullptr);
    } else {
        Paint();
    }
}

// endwin() brings the user's screen back; the next showing repaints all.
void TerminalLeave() {
    if (!showing) return;
    HoldTerminalSignals held;
    StopShowing();
}

void TerminalWriteText(uint8_t byte) {
    if (ttyFd < 0) return;
    char text[4];
    size_t length = 1;
    switch (byte) {
    case 7: text[0] = '\a'; break;
    case 8: text[0] = '\b'; break;
    case 10: text[0] = '\n'; break;
    case 13: text[0] = '\r'; break;
    default:
        if (utf8) length = Cp437Utf8(byte, text);
        else text[0] = Cp437Ascii(byte).text;
    }
    WriteAll(text, length);
}

void TerminalBell() {
    if (showing) beep();
    else WriteAll("\a", 1);
}

// Bytes are read one at a time, so nothing meant for later (a key file
// handed on, the shell's next command) is taken in.  While the user's own
// screen is shown the terminal is raw for the read only.
TerminalInput TerminalReadInput() {
    TerminalInput input = {InputGone, {DecodedCharacter, 0, 0}};
    if (ttyFd < 0) return input;
    EnsureProbed();
    HoldTerminalSignals held;
    struct termios before, readMode;
    bool ownMode = !showing && tcgetattr(ttyFd, &before) == 0;
    if (ownMode) {
        readMode = RawMode(before);
        tcsetattr(ttyFd, TCSANOW, &readMode);
    }
    for (;;) {
        if (resumed) {
            resumed = 0;
            Resume(ownMode ? &readMode : nullptr);
        }
        if (resized) {
            resized = 0;
            Resized();
        }
        if (decodedCount > 0) {
            input.kind = InputKey;
            input.key = decodedKeys[0];
            for (int i = 1; i < decodedCount; ++i) decodedKeys[i - 1] = decodedKeys[i];
            --decodedCount;
            break;
        }
        uint8_t byte = 0;
        int got = NextByte(KeyDecoderWaiting(&decoder) ? KeySequenceWaitMilliseconds : -1, &byte, held);
        if (got == -1) continue;
        if (got == -2) break;
        DecodedKey keys[2];
        int count = got == 0 ? KeyDecoderSilence(&decoder, keys) : KeyDecoderFeed(&decoder, byte, keys);
        KeepDecoded(keys, count);
    }
    if (ownMode) tcsetattr(ttyFd, TCSANOW, &before);
    return input;
}

void TerminalRestoreInSignal() {
    int fd = ttyFd;
    if (fd < 0) return;
    if (showing && restoreLength > 0) {
        ssize_t ignored = write(fd, restoreSequence, restoreLength);
        (void)ignored;
        givenBack = 1;
    }
    if (termiosSaved) tcsetattr(fd, TCSANOW, &savedTermios);
}

void TerminalResumedInSignal() { resumed = 1; }

void TerminalResizedInSignal() { resized = 1; }
