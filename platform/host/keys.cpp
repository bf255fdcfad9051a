// ReadKeyByte and its sources: scripted bytes for tests, a redirected
// standard input read byte by byte, or the terminal through curses.
#include <curses.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/dos.h"
#include "platform/host/internal.h"
#include "platform/host/keys.h"
#include "platform/host/terminal.h"
#include "platform/host/testing.h"
#include "platform/host/codepage.h"

namespace {

const uint8_t Escape = 27;

enum KeySource { SourceScript, SourceStandardInput, SourceTerminal };

KeySource source = SourceScript;
std::string script;
size_t scriptPosition = 0;
bool inputEnded = false;
int pendingScanCode = -1;
void (*keyObserver)(void*) = nullptr;
void* keyObserverContext = nullptr;

struct ExtendedKey {
    int keyCode;
    uint8_t first;
    uint8_t second;
};

// curses key codes and what DOS delivers for them.
const ExtendedKey ExtendedKeys[] = {
    {KEY_UP, 0, 72},       {KEY_DOWN, 0, 80},    {KEY_LEFT, 0, 75},   {KEY_RIGHT, 0, 77},
    {KEY_HOME, 0, 71},     {KEY_END, 0, 79},     {KEY_PPAGE, 0, 73},  {KEY_NPAGE, 0, 81},
    {KEY_IC, 0, 82},       {KEY_DC, 0, 83},      {KEY_A1, 0, 71},     {KEY_A3, 0, 73},
    {KEY_B2, 0, 76},       {KEY_C1, 0, 79},      {KEY_C3, 0, 81},     {KEY_BTAB, 0, 15},
    {KEY_F(1), 0, 59},     {KEY_F(2), 0, 60},    {KEY_F(3), 0, 61},   {KEY_F(4), 0, 62},
    {KEY_F(5), 0, 63},     {KEY_F(6), 0, 64},    {KEY_F(7), 0, 65},   {KEY_F(8), 0, 66},
    {KEY_F(9), 0, 67},     {KEY_F(10), 0, 68},   {KEY_F(11), 0, 133}, {KEY_F(12), 0, 134},
    // Shifted function keys, as terminfo numbers them (F13-F24).
    {KEY_F(13), 0, 84},    {KEY_F(14), 0, 85},   {KEY_F(15), 0, 86},  {KEY_F(16), 0, 87},
    {KEY_F(17), 0, 88},    {KEY_F(18), 0, 89},   {KEY_F(19), 0, 90},  {KEY_F(20), 0, 91},
    {KEY_F(21), 0, 92},    {KEY_F(22), 0, 93},   {KEY_F(23), 0, 135}, {KEY_F(24), 0, 136},
    {KEY_ENTER, 13, 0},    {KEY_BACKSPACE, 8, 0},
};

// Final bytes of CSI and SS3 sequences that name a key by themselves.
struct FinalByte {
    char final;
    int keyCode;
};
const FinalByte FinalBytes[] = {
    {'A', KEY_UP},   {'B', KEY_DOWN}, {'C', KEY_RIGHT}, {'D', KEY_LEFT},
    {'H', KEY_HOME}, {'F', KEY_END},  {'E', KEY_B2},    {'Z', KEY_BTAB},
    {'P', KEY_F(1)}, {'Q', KEY_F(2)}, {'R', KEY_F(3)},  {'S', KEY_F(4)},
};

// The numbers of "Esc [ n ~" sequences.
int TildeKey(int number) {
    switch (number) {
    case 1: case 7: return KEY_HOME;
    case 2: return KEY_IC;
    case 3: return KEY_DC;
    case 4: case 8: return KEY_END;
    case 5: return KEY_PPAGE;
    case 6: return KEY_NPAGE;
    case 11: case 12: case 13: case 14: case 15: return KEY_F(number - 10);
    case 17: case 18: case 19: case 20: case 21: return KEY_F(number - 11);
    case 23: case 24: return KEY_F(number - 12);
    default: return 0;
    }
}

// One byte from the terminal, decoded into DOS bytes; keys DOS has no
// byte for are skipped.  A terminal that went away ends the program as a
// hangup would.
uint8_t ReadTerminalByte() {
    for (;;) {
        TerminalInput input = TerminalReadInput();
        if (input.kind == InputGone) {
            HostRemoveUnfinishedFiles();
            HostEnd(128 + SIGHUP);
        }
        uint8_t bytes[2];
        int count = DosKeyBytes(input.kind == InputKey, input.value, bytes);
        if (count == 0) continue;
        if (count == 2) pendingScanCode = bytes[1];
        return bytes[0];
    }
}

// DOS reads a redirected standard input byte by byte; at its end (or on an
// error) every further read gives Esc, so a run fed from a file ends.
uint8_t ReadStandardInputByte() {
    if (inputEnded) return Escape;
    uint8_t byte = 0;
    ssize_t got;
    do {
        got = read(STDIN_FILENO, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        inputEnded = true;
        return Escape;
    }
    return byte;
}

}  // namespace

int DosKeyBytes(bool isKeyCode, int value, uint8_t bytes[2]) {
    if (isKeyCode) {
        for (const ExtendedKey& key : ExtendedKeys) {
            if (key.keyCode != value) continue;
            bytes[0] = key.first;
            bytes[1] = key.second;
            return key.first == 0 ? 2 : 1;
        }
        return 0;
    }
    if (value == '\r' || value == '\n') {
        bytes[0] = 13;
        return 1;
    }
    if (value == 127) {
        bytes[0] = 8;
        return 1;
    }
    if (value == 0) {  // Ctrl-@ comes from DOS as an extended key
        bytes[0] = 0;
        bytes[1] = 3;
        return 2;
    }
    if (value < 0) return 0;
    int byte = Cp437FromCodePoint(static_cast<uint32_t>(value));
    if (byte < 0) return 0;
    bytes[0] = static_cast<uint8_t>(byte);
    return 1;
}

int DecodeEscapeSequence(const uint8_t* bytes, size_t count) {
    if (count < 3 || bytes[0] != Escape) return 0;
    uint8_t introducer = bytes[1];
    if (introducer != '[' && introducer != 'O') return 0;
    // Parameters: digits and semicolons; only the first number matters (a
    // modifier after the semicolon is ignored).
    size_t at = 2;
    int number = -1;
    bool inFirst = true;
    if (introducer == '[' && at < count && bytes[at] == '[') {
        // The Linux console's F1-F5: Esc [ [ A to Esc [ [ E.
        if (count == 4 && bytes[3] >= 'A' && bytes[3] <= 'E') return KEY_F(bytes[3] - 'A' + 1);
        return 0;
    }
    for (; at < count; ++at) {
        uint8_t b = bytes[at];
        if (b >= '0' && b <= '9') {
            if (inFirst) number = (number < 0 ? 0 : number * 10) + (b - '0');
            if (number > 1000) return 0;
        } else if (b == ';') {
            inFirst = false;
        } else {
            break;
        }
    }
    if (at != count - 1) return 0;
    char final = static_cast<char>(bytes[at]);
    if (final == '~') return introducer == '[' ? TildeKey(number) : 0;
    if (number > 1) return 0;  // "Esc [ 1 ; 5 A" carries 1 before a modifier
    for (const FinalByte& entry : FinalBytes)
        if (entry.final == final) return entry.keyCode;
    return 0;
}

void UseHostKeyboard(bool terminalPresent) {
    pendingScanCode = -1;
    inputEnded = false;
    source = (terminalPresent && isatty(STDIN_FILENO)) ? SourceTerminal : SourceStandardInput;
}

void ResetKeys() {
    source = SourceScript;
    script.clear();
    scriptPosition = 0;
    pendingScanCode = -1;
    keyObserver = nullptr;
    keyObserverContext = nullptr;
}

void HostScriptKeys(const uint8_t* bytes, size_t count) {
    if (count == 0) {
        HostScriptKeys(std::string());
        return;
    }
    HostScriptKeys(std::string(reinterpret_cast<const char*>(bytes), count));
}

void HostScriptKeys(const std::string& bytes) {
    source = SourceScript;
    script = bytes;
    scriptPosition = 0;
    pendingScanCode = -1;
}

void HostOnKeyWait(void (*observer)(void* context), void* context) {
    keyObserver = observer;
    keyObserverContext = context;
}

// DOS function 07h: waits for one byte, no echo, no Ctrl-C check.  The
// screen is brought up to date first, since the user is about to look.
uint8_t ReadKeyByte() {
    HostConsoleSync();
    if (keyObserver) keyObserver(keyObserverContext);
    if (pendingScanCode >= 0) {
        uint8_t scanCode = static_cast<uint8_t>(pendingScanCode);
        pendingScanCode = -1;
        return scanCode;
    }
    switch (source) {
    case SourceScript:
        if (scriptPosition < script.size()) return static_cast<uint8_t>(script[scriptPosition++]);
        return Escape;
    case SourceStandardInput:
        return ReadStandardInputByte();
    case SourceTerminal:
        return ReadTerminalByte();
    }
    return Escape;
}
