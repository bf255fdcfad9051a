// The terminal side of the console.  curses is started only the first time
// the program's screen must be shown, because starting it switches the
// terminal to its alternate screen; a run that never draws leaves the
// user's terminal exactly as it was.
#include <curses.h>
#include <term.h>

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/host/codepage.h"
#include "platform/host/colour.h"
#include "platform/host/keys.h"
#include "platform/host/terminal.h"

namespace {

const char EnlargeMessage[] = "Please enlarge the terminal to 80x25";
const int EscapeWaitMilliseconds = 25;

int ttyFd = -1;
bool termiosSaved = false;
struct termios savedTermios;
bool utf8 = false;

SCREEN* cursesScreen = nullptr;
FILE* outputFile = nullptr;
FILE* inputFile = nullptr;
bool cursesFailed = false;
volatile sig_atomic_t showing = 0;
ColourScheme scheme = ColourNone;

// What the program last asked to show, and what stands on the curses
// screen now (invalid after a suspension or a resize).
uint8_t wanted[ScreenCells * CellBytes];
int wantedColumn = 0;
int wantedRow = 0;
bool wantedCursorVisible = true;
uint8_t painted[ScreenCells * CellBytes];
bool paintedValid = false;

// sgr0, cnorm, rmkx and rmcup, prepared while curses runs so a signal
// handler can put the terminal back with one write().
char restoreSequence[256];
volatile size_t restoreLength = 0;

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
void AppendCapability(const char* name) {
    char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<char*>(-1)) return;
    size_t length = restoreLength;
    for (const char* p = value; *p && length < sizeof restoreSequence; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        restoreSequence[length++] = *p;
    }
    restoreLength = length;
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
// comes up.  A terminal curses cannot drive (unknown TERM) is given up
// once, and the console then runs as if nothing were shown.
bool StartCurses() {
    if (cursesScreen) return true;
    if (cursesFailed || ttyFd < 0) return false;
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
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    set_escdelay(EscapeWaitMilliseconds);
    SetUpColours();
    restoreLength = 0;
    AppendCapability("sgr0");
    AppendCapability("cnorm");
    AppendCapability("rmkx");
    AppendCapability("rmcup");
    return true;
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

bool Readable(int milliseconds) {
    struct pollfd entry = {ttyFd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&entry, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & POLLIN);
}

bool HungUp() {
    struct pollfd entry = {ttyFd, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// One byte, waiting; false when the terminal has gone.
bool ReadByte(uint8_t* byte) {
    for (;;) {
        ssize_t got = read(ttyFd, byte, 1);
        if (got == 1) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

// An escape sequence is whole at its final byte (CSI) or after one byte
// (SS3); the Linux console's "Esc [ [ A" has one more.
bool SequenceComplete(const uint8_t* sequence, size_t length) {
    if (length < 3) return false;
    if (sequence[1] == 'O') return true;
    if (length == 3 && sequence[2] == '[') return false;
    uint8_t last = sequence[length - 1];
    return last >= 0x40 && last <= 0x7E;
}

// Reads one key without curses, for the times the user's own screen is
// shown: the terminal in raw mode for the read only, escape sequences and
// UTF-8 decoded here.
TerminalInput ReadWithoutCurses() {
    struct termios before;
    bool haveBefore = tcgetattr(ttyFd, &before) == 0;
    if (haveBefore) {
        struct termios rawMode = before;
        rawMode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        rawMode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        rawMode.c_cc[VMIN] = 1;
        rawMode.c_cc[VTIME] = 0;
        tcsetattr(ttyFd, TCSANOW, &rawMode);
    }
    TerminalInput input = {InputGone, 0};
    for (;;) {
        uint8_t first;
        if (!ReadByte(&first)) break;
        if (first == 27) {
            uint8_t sequence[16] = {27};
            size_t length = 1;
            while (length < sizeof sequence && Readable(EscapeWaitMilliseconds)) {
                if (!ReadByte(&sequence[length])) break;
                ++length;
                if (length == 2 && sequence[1] != '[' && sequence[1] != 'O') break;
                if (SequenceComplete(sequence, length)) break;
            }
            if (length == 1) {
                input = {InputCharacter, 27};
                break;
            }
            int key = DecodeEscapeSequence(sequence, length);
            if (key == 0) continue;  // a sequence for no key DOS knows
            input = {InputKey, key};
            break;
        }
        if (utf8 && first >= 0xC0 && first < 0xF8) {
            int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
            uint32_t codePoint = first & (0x3F >> more);
            bool whole = true;
            for (int i = 0; i < more && whole; ++i) {
                uint8_t next = 0;
                whole = Readable(EscapeWaitMilliseconds) && ReadByte(&next) && (next & 0xC0) == 0x80;
                codePoint = (codePoint << 6) | (next & 0x3F);
            }
            if (!whole) continue;
            input = {InputCharacter, static_cast<int>(codePoint)};
            break;
        }
        input = {InputCharacter, first};
        break;
    }
    if (haveBefore) tcsetattr(ttyFd, TCSANOW, &before);
    return input;
}

}  // namespace

bool TerminalOpen() {
    if (ttyFd >= 0) return true;
    SetUpLocale();
    ttyFd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ttyFd < 0) return false;
    termiosSaved = tcgetattr(ttyFd, &savedTermios) == 0;
    cursesFailed = false;
    paintedValid = false;
    showing = 0;
    return true;
}

void TerminalClose() {
    if (cursesScreen) {
        if (showing) {
            curs_set(1);
            endwin();
        }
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
}

bool TerminalPresent() { return ttyFd >= 0; }

bool TerminalShowing() { return showing != 0; }

void TerminalShow(const uint8_t* cells, int cursorColumn, int cursorRow, bool cursorVisible) {
    memcpy(wanted, cells, sizeof wanted);
    wantedColumn = cursorColumn;
    wantedRow = cursorRow;
    wantedCursorVisible = cursorVisible;
    if (!StartCurses()) return;
    if (!showing) {
        paintedValid = false;
        showing = 1;
    }
    Paint();
}

// endwin() brings the user's screen back; the next showing repaints all.
void TerminalLeave() {
    if (!showing) return;
    curs_set(1);
    endwin();
    showing = 0;
    paintedValid = false;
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

TerminalInput TerminalReadInput() {
    int failures = 0;
    for (;;) {
        if (!showing) return ReadWithoutCurses();
        wint_t character = 0;
        errno = 0;
        int got = wget_wch(stdscr, &character);
        if (got == KEY_CODE_YES) {
            if (character == KEY_RESIZE) {
                paintedValid = false;
                clearok(curscr, TRUE);
                Paint();
                continue;
            }
            return {InputKey, static_cast<int>(character)};
        }
        if (got == OK) return {InputCharacter, static_cast<int>(character)};
        if (errno == EINTR) continue;
        // Blocking reads fail only when the terminal has gone; a few
        // retries guard against a stray failure.
        if (HungUp() || ++failures > 8) return {InputGone, 0};
    }
}

void TerminalRestoreInSignal() {
    int fd = ttyFd;
    if (fd < 0) return;
    if (showing && restoreLength > 0) {
        ssize_t ignored = write(fd, restoreSequence, restoreLength);
        (void)ignored;
    }
    if (termiosSaved) tcsetattr(fd, TCSANOW, &savedTermios);
}
