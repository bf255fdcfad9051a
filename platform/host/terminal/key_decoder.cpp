// The key decoder: escape sequences, the terminal's own key strings, Alt as
// an Esc prefix, UTF-8 and the silences between bytes, as DOS keys.
#include "platform/host/terminal/key_decoder.h"

#include <string.h>

#include "platform/host/terminal/codepage.h"

namespace {

const uint8_t Escape = 27;

struct ExtendedKey {
    int keyCode;
    uint8_t first;
    uint8_t second;
};

// The keys a terminal names and what DOS delivers for them.
const ExtendedKey ExtendedKeys[] = {
    {TermKeyUp, 0, 72},       {TermKeyDown, 0, 80},     {TermKeyLeft, 0, 75},  {TermKeyRight, 0, 77},
    {TermKeyHome, 0, 71},     {TermKeyEnd, 0, 79},      {TermKeyPageUp, 0, 73}, {TermKeyPageDown, 0, 81},
    {TermKeyInsert, 0, 82},   {TermKeyDelete, 0, 83},   {TermKeyKeypadCentre, 0, 76},
    {TermKeyBackTab, 0, 15},
    {TermKeyF1, 0, 59},       {TermKeyF1 + 1, 0, 60},   {TermKeyF1 + 2, 0, 61},  {TermKeyF1 + 3, 0, 62},
    {TermKeyF1 + 4, 0, 63},   {TermKeyF1 + 5, 0, 64},   {TermKeyF1 + 6, 0, 65},  {TermKeyF1 + 7, 0, 66},
    {TermKeyF1 + 8, 0, 67},   {TermKeyF1 + 9, 0, 68},   {TermKeyF1 + 10, 0, 133}, {TermKeyF1 + 11, 0, 134},
    // Shifted function keys, as terminfo numbers them (F13-F24).
    {TermKeyF1 + 12, 0, 84},  {TermKeyF1 + 13, 0, 85},  {TermKeyF1 + 14, 0, 86}, {TermKeyF1 + 15, 0, 87},
    {TermKeyF1 + 16, 0, 88},  {TermKeyF1 + 17, 0, 89},  {TermKeyF1 + 18, 0, 90}, {TermKeyF1 + 19, 0, 91},
    {TermKeyF1 + 20, 0, 92},  {TermKeyF1 + 21, 0, 93},  {TermKeyF1 + 22, 0, 135}, {TermKeyF1 + 23, 0, 136},
    {TermKeyEnter, 13, 0},    {TermKeyBackspace, 8, 0},
};

// Final bytes of CSI and SS3 sequences that name a key by themselves.
struct FinalByte {
    char final;
    int keyCode;
};
const FinalByte FinalBytes[] = {
    {'A', TermKeyUp},   {'B', TermKeyDown}, {'C', TermKeyRight}, {'D', TermKeyLeft},
    {'H', TermKeyHome}, {'F', TermKeyEnd},  {'E', TermKeyKeypadCentre},    {'Z', TermKeyBackTab},
    {'P', TermKeyF(1)}, {'Q', TermKeyF(2)}, {'R', TermKeyF(3)},  {'S', TermKeyF(4)},
};

// The numbers of "Esc [ n ~" sequences.
int TildeKey(int number) {
    switch (number) {
    case 1: case 7: return TermKeyHome;
    case 2: return TermKeyInsert;
    case 3: return TermKeyDelete;
    case 4: case 8: return TermKeyEnd;
    case 5: return TermKeyPageUp;
    case 6: return TermKeyPageDown;
    case 11: case 12: case 13: case 14: case 15: return TermKeyF(number - 10);
    case 17: case 18: case 19: case 20: case 21: return TermKeyF(number - 11);
    case 23: case 24: return TermKeyF(number - 12);
    default: return 0;
    }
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

bool ReadEscapeParameters(const uint8_t* bytes, size_t count, EscapeParameters* out) {
    out->count = 0;
    out->privateMarker = false;
    out->colon = false;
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
            if (b == ':') out->colon = true;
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

int DecodeEscapeSequence(const uint8_t* bytes, size_t count) {
    if (count < 3 || bytes[0] != Escape) return 0;
    uint8_t introducer = bytes[1];
    if (introducer != '[' && introducer != 'O') return 0;
    if (introducer == '[' && bytes[2] == '[') {
        // The Linux console's F1-F5: Esc [ [ A to Esc [ [ E.
        if (count == 4 && bytes[3] >= 'A' && bytes[3] <= 'E') return TermKeyF(bytes[3] - 'A' + 1);
        return 0;
    }
    // Digits and semicolons; only the first number matters (a modifier
    // after the semicolon is ignored).
    EscapeParameters parameters;
    if (!ReadEscapeParameters(bytes, count, &parameters) || parameters.privateMarker || parameters.colon)
        return 0;
    int number = parameters.count > 0 ? parameters.values[0] : -1;
    if (number > 1000) return 0;
    char final = static_cast<char>(bytes[count - 1]);
    if (final == '~') return introducer == '[' ? TildeKey(number) : 0;
    if (number > 1) return 0;  // "Esc [ 1 ; 5 A" carries 1 before a modifier
    for (const FinalByte& entry : FinalBytes)
        if (entry.final == final) return entry.keyCode;
    return 0;
}

// ------------------------------------------------------------ key decoder

namespace {

const uint8_t ControlLimit = 0x20;

// The ends of a bracketed paste: Esc [ 200 ~ before the text, Esc [ 201 ~
// after it.
const uint8_t PasteStart[] = {27, '[', '2', '0', '0', '~'};
const uint8_t PasteEnd[] = {27, '[', '2', '0', '1', '~'};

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
    keys[count].column = 0;
    return count + 1;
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

// The pending bytes as the answer to a cursor position request, Esc [ row ;
// column R, once one is expected; it comes before the terminal's own key
// strings, one of which may look the same (xterm's Shift+F3 is Esc [ 1 ; 2 R).
bool CursorReport(KeyDecoder* decoder, DecodedKey* keys) {
    const uint8_t* bytes = decoder->pending;
    size_t length = decoder->length;
    if (!decoder->cursorReportExpected || bytes[1] != '[' || bytes[length - 1] != 'R') return false;
    EscapeParameters parameters;
    if (!ReadEscapeParameters(bytes, length, &parameters) || parameters.privateMarker || parameters.colon ||
        parameters.count != 2)
        return false;
    int row = parameters.values[0], column = parameters.values[1];
    if (row < 1 || row >= 10000 || column < 1 || column >= 10000) return false;
    decoder->cursorReportExpected = false;
    Emit(keys, 0, DecodedCursorReport, row);
    keys[0].column = column;
    return true;
}

// A whole escape sequence by the built-in forms.
int DecodeSequence(const uint8_t* bytes, size_t length, DecodedKey* keys, int count) {
    uint8_t final = bytes[length - 1];
    EscapeParameters parameters;
    if (length >= 3 && bytes[1] == '[' && bytes[2] == '[') {
        int key = DecodeEscapeSequence(bytes, length);
        return key ? Emit(keys, count, DecodedKeyCode, key) : count;
    }
    if (!ReadEscapeParameters(bytes, length, &parameters) || parameters.privateMarker) return count;
    int modifier = parameters.count >= 2 ? parameters.values[1] : -1;
    if (bytes[1] == 'O') {
        // SS3 may carry its modifier alone ("Esc O 5 P").
        if (parameters.count == 1) modifier = parameters.values[0];
        if (HasAltOrMeta(modifier) || HasControl(modifier)) return count;
        for (const KeypadKey& key : KeypadKeys)
            if (key.final == static_cast<char>(final)) return Emit(keys, count, DecodedCharacter, key.character);
        if (final >= 'a' && final <= 'd') return count;  // rxvt's Ctrl+arrows
        for (const FinalByte& entry : FinalBytes)
            if (entry.final == static_cast<char>(final)) return Emit(keys, count, DecodedKeyCode, entry.keyCode);
        return count;
    }
    int first = parameters.count >= 1 ? parameters.values[0] : -1;
    if (final == 'u') return CharacterKey(keys, count, first, modifier);
    if (final == '~' && first == 27 && parameters.count == 3)
        return CharacterKey(keys, count, parameters.values[2], modifier);
    // Shift+ a key is the key, as on a PC; Ctrl+ and Alt+ it are keys DOS
    // gives other codes for, which do nothing here.
    if (HasAltOrMeta(modifier) || HasControl(modifier)) return count;
    if (final >= 'a' && final <= 'd' && parameters.count == 0) {  // rxvt Shift+arrows
        final = static_cast<uint8_t>(final - 'a' + 'A');
    }
    // rxvt marks Shift, Control and both with "$", "^" and "@" in place of "~".
    if (final == '^' || final == '@') return count;
    uint8_t normal[sizeof(KeyDecoder::pending)];
    size_t last = length - 1;
    if (last < 2 || last >= sizeof normal) return count;
    memcpy(normal, bytes, last);
    if (final == '$') final = '~';
    normal[last] = final;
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

// The pending escape sequence is done with.
void EndPending(KeyDecoder* decoder) {
    decoder->length = 0;
    decoder->escapeBefore = false;
}

bool IsPasteStart(const KeyDecoder* decoder) {
    return decoder->length == sizeof PasteStart && memcmp(decoder->pending, PasteStart, sizeof PasteStart) == 0;
}

// A byte of a paste: nothing but its end marker means anything, however
// many bytes come before it.
void FeedPaste(KeyDecoder* decoder, uint8_t byte) {
    if (byte == PasteEnd[decoder->pasteEndMatched]) ++decoder->pasteEndMatched;
    else decoder->pasteEndMatched = byte == Escape ? 1 : 0;
    if (decoder->pasteEndMatched == sizeof PasteEnd) decoder->pasting = false;
}

// A byte with nothing pending.
int FeedFresh(KeyDecoder* decoder, uint8_t byte, DecodedKey* keys, int count) {
    if (byte == Escape) {
        decoder->pending[0] = byte;
        decoder->length = 1;
        return count;
    }
    // Some terminals send a line feed for keypad Enter, and Unix programs
    // take Ctrl-J as Ctrl-M: from the terminal, byte 10 is Enter.
    if (byte == '\n') return Emit(keys, count, DecodedCharacter, '\r');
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
    decoder->cursorReportExpected = false;
    decoder->escapeBefore = false;
    decoder->pasting = false;
    decoder->pasteEndMatched = 0;
}

bool KeyDecoderWaiting(const KeyDecoder* decoder) {
    return decoder->length > 0 || decoder->skipping || decoder->pasting;
}

int KeyDecoderWaitMilliseconds(const KeyDecoder* decoder) {
    if (decoder->pasting) return KeyPasteQuietMilliseconds;
    return KeyDecoderWaiting(decoder) ? KeySequenceWaitMilliseconds : -1;
}

int KeyDecoderFeed(KeyDecoder* decoder, uint8_t byte, DecodedKey keys[2]) {
    int count = 0;
    if (decoder->pasting) {
        FeedPaste(decoder, byte);
        return 0;
    }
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
        if (byte == Escape) {
            // Esc Esc may be Alt with a key that sends a sequence (rxvt's
            // Alt+Down is Esc Esc [ B): the second Esc waits with the first.
            // A third Esc makes the first plain Esc.
            if (!decoder->escapeBefore) {
                decoder->escapeBefore = true;
                return 0;
            }
            return Emit(keys, 0, DecodedCharacter, Escape);
        }
        if (decoder->escapeBefore && byte != '[' && byte != 'O') {
            // The first Esc was Esc; the second and this byte go on alone.
            decoder->escapeBefore = false;
            count = Emit(keys, 0, DecodedCharacter, Escape);
        }
        if (byte >= 0x80) {
            // Alt with a character beyond ASCII: the character alone.
            EndPending(decoder);
            return FeedFresh(decoder, byte, keys, count);
        }
        if (byte != '[' && byte != 'O') {
            EndPending(decoder);
            int scanCode = AltScanCode(byte);
            return scanCode ? Emit(keys, count, DecodedScanCode, scanCode) : count;
        }
        decoder->pending[decoder->length++] = byte;
        return 0;
    }
    if (byte < ControlLimit || byte >= 0x7F) {
        // A sequence cut off by another key: dropped, the key counts.
        EndPending(decoder);
        return FeedFresh(decoder, byte, keys, 0);
    }
    decoder->pending[decoder->length++] = byte;
    if (decoder->escapeBefore) {
        // Alt with a key that sends a sequence: the whole of it is dropped.
        if (CursorReport(decoder, keys)) {
            keys[1] = keys[0];
            EndPending(decoder);
            return Emit(keys, 0, DecodedCharacter, Escape) + 1;
        }
        if (ExactString(decoder) || SequenceWhole(decoder)) EndPending(decoder);
        else if (decoder->length == sizeof decoder->pending) {
            EndPending(decoder);
            decoder->skipping = true;
        }
        return 0;
    }
    if (CursorReport(decoder, keys)) {
        EndPending(decoder);
        return 1;
    }
    int key = ExactString(decoder);
    if (key) {
        EndPending(decoder);
        return Emit(keys, 0, DecodedKeyCode, key);
    }
    if (PrefixOfString(decoder) && decoder->length < sizeof decoder->pending) return 0;
    if (SequenceWhole(decoder)) {
        if (IsPasteStart(decoder)) {
            decoder->pasting = true;
            decoder->pasteEndMatched = 0;
        } else {
            count = DecodeSequence(decoder->pending, decoder->length, keys, count);
        }
        EndPending(decoder);
        return count;
    }
    if (decoder->length == sizeof decoder->pending) {
        EndPending(decoder);
        decoder->skipping = true;
    }
    return count;
}

int KeyDecoderSilence(KeyDecoder* decoder, DecodedKey keys[2]) {
    bool loneEscape = decoder->length == 1 && decoder->utf8Needed == 0 && decoder->pending[0] == Escape;
    int count = 0;
    if (loneEscape && decoder->escapeBefore) count = Emit(keys, count, DecodedCharacter, Escape);
    if (loneEscape) count = Emit(keys, count, DecodedCharacter, Escape);
    decoder->length = 0;
    decoder->utf8Needed = 0;
    decoder->skipping = false;
    decoder->escapeBefore = false;
    decoder->pasting = false;
    return count;
}

void KeyDecoderExpectCursorReport(KeyDecoder* decoder, bool expected) {
    decoder->cursorReportExpected = expected;
}

bool KeyDecoderAwaitsCursorReport(const KeyDecoder* decoder) { return decoder->cursorReportExpected; }

int DosBytesOf(DecodedKey key, uint8_t bytes[2]) {
    if (key.kind == DecodedCursorReport) return 0;
    if (key.kind == DecodedScanCode) {
        bytes[0] = 0;
        bytes[1] = static_cast<uint8_t>(key.value);
        return 2;
    }
    return DosKeyBytes(key.kind == DecodedKeyCode, key.value, bytes);
}

