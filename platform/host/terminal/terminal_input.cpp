// The terminal's input: bytes read one at a time from the terminal and
// decoded into keys, with the signals that come while it waits (a stop, a
// continuation, a resize) acted on in between.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/host/terminal/key_decoder.h"
#include "platform/host/terminal/terminal.h"
#include "platform/host/terminal/terminal_state.h"
#include "platform/host/terminal/tty_modes.h"

namespace {

// How long a terminal may take to answer where its cursor is.
const int CursorReportMilliseconds = 300;

// The keys being decoded, and keys decoded but not yet delivered (typed
// while the cursor report was awaited, or the second of two one byte
// completed).
KeyDecoder decoder;
DecodedKey decodedKeys[64];
int decodedCount = 0;

void KeepDecoded(const DecodedKey* keys, int count) {
    for (int i = 0; i < count; ++i) {
        if (decodedCount < static_cast<int>(sizeof decodedKeys / sizeof decodedKeys[0]))
            decodedKeys[decodedCount++] = keys[i];
    }
}

// The next byte from the terminal: 1 with it, 0 after `milliseconds` of
// silence (-1 waits for ever), -1 when a signal came first, -2 when the
// terminal has gone.  The wait takes the signals `held` holds off.
int NextByte(int milliseconds, uint8_t* byte, const HoldTerminalSignals& held) {
    struct pollfd entry = {terminal.fd, POLLIN, 0};
    struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    int ready = ppoll(&entry, 1, milliseconds < 0 ? nullptr : &wait, &held.before);
    if (ready < 0) return errno == EINTR ? -1 : -2;
    if (ready == 0) return 0;
    if (!(entry.revents & POLLIN)) return -2;
    ssize_t got = read(terminal.fd, byte, 1);
    if (got == 1) return 1;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    return -2;
}

// While the terminal is too small for the screen, the user cannot see what
// a key would do: only Esc works (it cancels, as the request says), and R,
// which with Esc is what the disk-error dialog asks for.
bool AnswersTheEnlargeRequest(const DecodedKey& key) {
    if (!ScreenAsksToEnlarge()) return true;
    return key.kind == DecodedCharacter && (key.value == 27 || key.value == 'R' || key.value == 'r');
}

}  // namespace

void InputReset() {
    KeyDecoderStart(&decoder, terminal.utf8, nullptr, 0);
    decodedCount = 0;
}

void InputLearnKeyStrings(const TerminalKeyString* strings, size_t count) {
    KeyDecoderStart(&decoder, terminal.utf8, strings, count);
}

// The answer comes through the key decoder, byte by byte, so that nothing
// after it is taken in.
bool AskCursorPosition(int* row, int* column) {
    struct termios before;
    if (tcgetattr(terminal.fd, &before) != 0) return false;
    struct termios rawMode = RawMode(before);
    tcsetattr(terminal.fd, TCSANOW, &rawMode);
    WriteToTerminal("\x1b[6n", 4);
    KeyDecoderExpectCursorReport(&decoder, true);
    bool answered = false;
    int waited = 0;
    for (int length = 0; !answered && length < 48 && waited < CursorReportMilliseconds;) {
        struct pollfd entry = {terminal.fd, POLLIN, 0};
        if (poll(&entry, 1, 20) <= 0) {
            waited += 20;
            continue;
        }
        uint8_t byte;
        if (read(terminal.fd, &byte, 1) != 1) break;
        ++length;
        DecodedKey keys[2];
        int count = KeyDecoderFeed(&decoder, byte, keys);
        for (int i = 0; i < count; ++i) {
            if (keys[i].kind == DecodedCursorReport) {
                *row = keys[i].value - 1;
                *column = keys[i].column - 1;
                answered = true;
            } else {
                KeepDecoded(&keys[i], 1);
            }
        }
    }
    KeyDecoderExpectCursorReport(&decoder, false);
    tcsetattr(terminal.fd, TCSANOW, &before);
    return answered;
}

// Bytes are read one at a time, so nothing meant for later (a key file
// handed on, the shell's next command) is taken in.  While the user's own
// screen is shown the terminal is raw for the read only.
TerminalInput TerminalReadInput() {
    TerminalInput input = {InputGone, {DecodedCharacter, 0, 0}};
    if (terminal.fd < 0) return input;
    EnsureDescribed();
    terminal.keysRead = 1;
    HoldTerminalSignals held;
    struct termios before, readMode;
    bool ownMode = !terminal.showing && tcgetattr(terminal.fd, &before) == 0;
    if (ownMode) {
        readMode = RawMode(before);
        tcsetattr(terminal.fd, TCSANOW, &readMode);
    }
    for (;;) {
        if (terminal.resumed) {
            terminal.resumed = 0;
            ScreenResume(ownMode ? &readMode : nullptr);
        }
        if (terminal.resized) {
            terminal.resized = 0;
            ScreenResized();
        }
        if (decodedCount > 0) {
            DecodedKey key = decodedKeys[0];
            for (int i = 1; i < decodedCount; ++i) decodedKeys[i - 1] = decodedKeys[i];
            --decodedCount;
            if (!AnswersTheEnlargeRequest(key)) continue;
            input.kind = InputKey;
            input.key = key;
            break;
        }
        uint8_t byte = 0;
        int got = NextByte(KeyDecoderWaitMilliseconds(&decoder), &byte, held);
        if (got == -1) continue;
        if (got == -2) break;
        DecodedKey keys[2];
        int count = got == 0 ? KeyDecoderSilence(&decoder, keys) : KeyDecoderFeed(&decoder, byte, keys);
        KeepDecoded(keys, count);
    }
    if (ownMode) tcsetattr(terminal.fd, TCSANOW, &before);
    return input;
}

