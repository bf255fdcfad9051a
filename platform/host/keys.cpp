// ReadKeyByte and its sources: scripted bytes for tests, a redirected
// standard input read byte by byte, or the terminal's bytes through the
// key decoder.
#include <curses.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/host/codepage.h"
#include "platform/host/internal.h"
#include "platform/host/keys.h"
#include "platform/host/terminal.h"
#include "platform/host/testing.h"
#include "platform/services.h"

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

// One key from the terminal, as DOS bytes; keys DOS has no byte for are
// skipped.  A terminal that went away ends the program as a hangup would.
uint8_t ReadTerminalByte() {
    for (;;) {
        TerminalInput input = TerminalReadInput();
        if (input.kind == InputGone) {
            HostRemoveUnfinishedFiles();
            HostEnd(128 + SIGHUP);
        }
        uint8_t bytes[2];
        int count = DosBytesOf(input.key, bytes);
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
    if (value == '\r') {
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

// ------------------------------------------------------------ key decoder

namespace {

const uint8_t ControlLimit = 0x20;

// Keypad keys in application mode: Esc O and this final byte.
struct KeypadKey {
    char final;
    char character;
};
const KeypadKey KeypadKeys[] = {
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'X', '='},  {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'},  {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// Alt with a letter or digit: the scan code DOS gives for it.
const char AltRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
const int AltRowsFirstScan = 16;

int AltScanCode(uint8_t byte) {
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte - 'A' + 'a');
    if (byte >= '1' && byte <= '9') return 120 + (byte - '1');
    if (byte == '0') return 129;
    if (byte == '-') return 130;
    if (byte == '=') return 131;
    for (size_t i = 0; i < sizeof AltRows - 1; ++i)
        if (AltRows[i] && AltRows[i] == static_cast<char>(byte)) return AltRowsFirstScan + static_cast<int>(i);
    return 0;
}

int Emit(DecodedKey* keys, int count, DecodedKind kind, int value) {
    keys[count].kind = kind;
    keys[count].value = value;
    return count + 1;
}

// The numbers between the introducer and the final byte (up to four; an
// empty one is -1).  False when something else stands there.
struct Parameters {
    int values[4];
    int count;
    bool privateMarker;  // "<", "=", ">" or "?" first: a report, not a key
};

bool ParseParameters(const uint8_t* bytes, size_t count, Parameters* out) {
    out->count = 0;
    out->privateMarker = false;
    size_t at = 2;
    if (at < count - 1 && bytes[at] >= '<' && bytes[at] <= '?') {
        out->privateMarker = true;
        ++at;
    }
    int value = -1;
    for (; at < count - 1; ++at) {
        uint8_t b = bytes[at];
        if (b >= '0' && b <= '9') {
            value = (value < 0 ? 0 : value * 10) + (b - '0');
            if (value > 100000) return false;
        } else if (b == ';' || b == ':') {
            if (out->count < 4) out->values[out->count++] = value;
            value = -1;
        } else {
            return false;
        }
    }
    if (count > 3 || value >= 0) {
        if (out->count < 4) out->values[out->count++] = value;
    }
    return true;
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 control, 8 meta).
bool HasAltOrMeta(int modifier) { return modifier > 1 && ((modifier - 1) & (2 | 8)) != 0; }
bool HasControl(int modifier) { return modifier > 1 && ((modifier - 1) & 4) != 0; }

// A typed character given by number (CSI u, xterm's modifyOtherKeys).
int CharacterKey(DecodedKey* keys, int count, int code, int modifier) {
    if (code < 0 || HasAltOrMeta(modifier)) return count;
    if (HasControl(modifier)) {
        if (code >= 'a' && code <= 'z') code -= 'a' - 1;
        else if (code >= '@' && code <= '_') code -= '@';
    }
    return Emit(keys, count, DecodedCharacter, code);
}

// A whole escape sequence by the built-in forms.
int DecodeSequence(const uint8_t* bytes, size_t length, DecodedKey* keys, int count) {
    uint8_t final = bytes[length - 1];
    Parameters parameters;
    if (length >= 3 && bytes[1] == '[' && bytes[2] == '[') {
        int key = DecodeEscapeSequence(bytes, length);
        return key ? Emit(keys, count, DecodedKeyCode, key) : count;
    }
    if (!ParseParameters(bytes, length, &parameters) || parameters.privateMarker) return count;
    int modifier = parameters.count >= 2 ? parameters.values[1] : -1;
    if (bytes[1] == 'O') {
        // SS3 may carry its modifier alone ("Esc O 5 P").
        if (parameters.count == 1) modifier = parameters.values[0];
        if (HasAltOrMeta(modifier)) return count;
        for (const KeypadKey& key : KeypadKeys)
            if (key.final == static_cast<char>(final)) return Emit(keys, count, DecodedCharacter, key.character);
        if (final >= 'a' && final <= 'd') final = static_cast<uint8_t>(final - 'a' + 'A');  // rxvt Ctrl+arrows
        for (const FinalByte& entry : FinalBytes)
            if (entry.final == static_cast<char>(final)) return Emit(keys, count, DecodedKeyCode, entry.keyCode);
        return count;
    }
    int first = parameters.count >= 1 ? parameters.values[0] : -1;
    if (final == 'u') return CharacterKey(keys, count, first, modifier);
    if (final == '~' && first == 27 && parameters.count == 3)
        return CharacterKey(keys, count, parameters.values[2], modifier);
    if (HasAltOrMeta(modifier)) return count;
    if (final >= 'a' && final <= 'd' && parameters.count == 0) {  // rxvt Shift+arrows
        final = static_cast<uint8_t>(final - 'a' + 'A');
    }
    // rxvt marks Shift, Control and both with "$", "^" and "@" in place of "~".
    uint8_t normal[32];
    if (length > sizeof normal) return count;
    for (size_t i = 0; i < length; ++i) normal[i] = bytes[i];
    if (final == '$' || final == '^' || final == '@') final = '~';
    normal[length - 1] = final;
    if (final == '~' && first < 0) return count;
    int key = DecodeEscapeSequence(normal, length);
    return key ? Emit(keys, count, DecodedKeyCode, key) : count;
}

// The terminal's own key string equal to the pending bytes, or one that
// starts with them.
int ExactString(const KeyDecoder* decoder) {
    for (size_t i = 0; i < decoder->stringCount; ++i) {
        const TerminalKeyString& string = decoder->strings[i];
        if (string.length == decoder->length &&
            memcmp(string.bytes, decoder->pending, decoder->length) == 0)
            return string.keyCode;
    }
    return 0;
}

bool PrefixOfString(const KeyDecoder* decoder) {
    for (size_t i = 0; i < decoder->stringCount; ++i) {
        const TerminalKeyString& string = decoder->strings[i];
        if (string.length > decoder->length &&
            memcmp(string.bytes, decoder->pending, decoder->length) == 0)
            return true;
    }
    return false;
}

// Whether the pending Esc [ ... or Esc O ... is whole by its form.
bool SequenceWhole(const KeyDecoder* decoder) {
    const uint8_t* bytes = decoder->pending;
    size_t length = decoder->length;
    uint8_t last = bytes[length - 1];
    if (bytes[1] == '[') {
        if (length == 3 && last == '[') return false;  // the Linux console's Esc [ [ A
        if (length == 4 && bytes[2] == '[') return true;
        if (last == '$') return true;  // rxvt's Shift
    }
    return last >= 0x40 && last <= 0x7E;
}

int DecodeUtf8(KeyDecoder* decoder, DecodedKey* keys, int count) {
    const uint8_t* b = decoder->pending;
    uint32_t code;
    switch (decoder->length) {
    case 2: code = (b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu); break;
    case 3: code = (b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu); break;
    default: code = (b[0] & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
    }
    decoder->length = 0;
    decoder->utf8Needed = 0;
    return Emit(keys, count, DecodedCharacter, static_cast<int>(code));
}

// Whether `byte` may stand at the pending UTF-8 character's next place
// (no over-long forms, no surrogates, nothing past U+10FFFF).
bool Utf8Continues(const KeyDecoder* decoder, uint8_t byte) {
    if ((byte & 0xC0) != 0x80) return false;
    if (decoder->length != 1) return true;
    switch (decoder->pending[0]) {
    case 0xE0: return byte >= 0xA0;
    case 0xED: return byte < 0xA0;
    case 0xF0: return byte >= 0x90;
    case 0xF4: return byte < 0x90;
    default: return true;
    }
}

// A byte with nothing pending.
int FeedFresh(KeyDecoder* decoder, uint8_t byte, DecodedKey* keys, int count) {
    if (byte == Escape) {
        decoder->pending[0] = byte;
        decoder->length = 1;
        return count;
    }
    if (byte < 0x80 || !decoder->utf8) return Emit(keys, count, DecodedCharacter, byte);
    size_t needed = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                  : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
    if (needed == 0) return count;  // not a lead byte: one ignored key
    decoder->pending[0] = byte;
    decoder->length = 1;
    decoder->utf8Needed = needed;
    return count;
}

}  // namespace

bool SetTerminalKeyString(TerminalKeyString* string, const char* text, int keyCode) {
    size_t length = strlen(text);
    if (length > sizeof string->bytes) return false;
    memcpy(string->bytes, text, length);
    string->length = static_cast<uint8_t>(length);
    string->keyCode = keyCode;
    return true;
}

void KeyDecoderStart(KeyDecoder* decoder, bool utf8, const TerminalKeyString* strings,
                     size_t stringCount) {
    decoder->utf8 = utf8;
    decoder->strings = strings;
    decoder->stringCount = stringCount;
    decoder->length = 0;
    decoder->utf8Needed = 0;
    decoder->skipping = false;
}

bool KeyDecoderWaiting(const KeyDecoder* decoder) { return decoder->length > 0 || decoder->skipping; }

int KeyDecoderFeed(KeyDecoder* decoder, uint8_t byte, DecodedKey keys[2]) {
    int count = 0;
    if (decoder->skipping) {
        // The rest of a sequence too long to keep: parameters and
        // intermediates up to the final byte.
        if (byte >= 0x20 && byte < 0x40) return 0;
        decoder->skipping = false;
        if (byte >= 0x40 && byte <= 0x7E) return 0;
        return FeedFresh(decoder, byte, keys, 0);
    }
    if (decoder->length == 0) return FeedFresh(decoder, byte, keys, 0);
    if (decoder->utf8Needed > 0) {
        if (!Utf8Continues(decoder, byte)) {
            // The character was cut off: it is dropped, this byte stands alone.
            decoder->length = 0;
            decoder->utf8Needed = 0;
            return FeedFresh(decoder, byte, keys, 0);
        }
        decoder->pending[decoder->length++] = byte;
        if (decoder->length == decoder->utf8Needed) return DecodeUtf8(decoder, keys, 0);
        return 0;
    }
    // An escape sequence is pending.
    if (decoder->length == 1) {
        if (byte == Escape) return Emit(keys, 0, DecodedCharacter, Escape);  // the new Esc waits
        if (byte >= 0x80) {
            // Alt with a character beyond ASCII: the character alone.
            decoder->length = 0;
            return FeedFresh(decoder, byte, keys, 0);
        }
        if (byte != '[' && byte != 'O') {
            decoder->length = 0;
            int scanCode = AltScanCode(byte);
            return scanCode ? Emit(keys, 0, DecodedScanCode, scanCode) : 0;
        }
        decoder->pending[decoder->length++] = byte;
        return 0;
    }
    if (byte < ControlLimit || byte >= 0x7F) {
        // A sequence cut off by another key: dropped, the key counts.
        decoder->length = 0;
        return FeedFresh(decoder, byte, keys, 0);
    }
    decoder->pending[decoder->length++] = byte;
    int key = ExactString(decoder);
    if (key) {
        decoder->length = 0;
        return Emit(keys, 0, DecodedKeyCode, key);
    }
    if (PrefixOfString(decoder) && decoder->length < sizeof decoder->pending) return 0;
    if (SequenceWhole(decoder)) {
        count = DecodeSequence(decoder->pending, decoder->length, keys, count);
        decoder->length = 0;
        return count;
    }
    if (decoder->length == sizeof decoder->pending) {
        decoder->length = 0;
        decoder->skipping = true;
    }
    return count;
}

int KeyDecoderSilence(KeyDecoder* decoder, DecodedKey keys[1]) {
    bool loneEscape = decoder->length == 1 && decoder->utf8Needed == 0 && decoder->pending[0] == Escape;
    decoder->length = 0;
    decoder->utf8Needed = 0;
    decoder->skipping = false;
    return loneEscape ? Emit(keys, 0, DecodedCharacter, Escape) : 0;
}

int DosBytesOf(DecodedKey key, uint8_t bytes[2]) {
    if (key.kind == DecodedScanCode) {
        bytes[0] = 0;
        bytes[1] = static_cast<uint8_t>(key.value);
        return 2;
    }
    return DosKeyBytes(key.kind == DecodedKeyCode, key.value, bytes);
}

void UseHostKeyboard(bool terminalPresent) {
    pendingScanCode = -1;
    inputEnded = false;
    source = (terminalPresent && isatty(STDIN_FILENO)) ? SourceTerminal : SourceStandardInput;
}

bool KeysFromTerminal() { return source == SourceTerminal; }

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
