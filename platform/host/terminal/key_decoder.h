// The key decoder: the bytes a terminal sends, with the silences between
// them, turned into keys as DOS delivers them.  Pure: no terminal, no
// curses, no clock; the reader feeds it bytes and tells it when the wait
// it asked for has passed, so every case is a table of byte strings.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_KEY_DECODER_H
#define TOVREN_PLATFORM_HOST_TERMINAL_KEY_DECODER_H

#include <stddef.h>
#include <stdint.h>

// The keys a terminal sends as a sequence of its own (escape sequences,
// its description's key strings), by name.
enum TerminalKey {
    TermKeyNone = 0,
    TermKeyUp,
    TermKeyDown,
    TermKeyLeft,
    TermKeyRight,
    TermKeyHome,
    TermKeyEnd,
    TermKeyPageUp,
    TermKeyPageDown,
    TermKeyInsert,
    TermKeyDelete,
    TermKeyKeypadCentre,  // keypad 5 without NumLock
    TermKeyBackTab,       // Shift+Tab
    TermKeyEnter,         // keypad Enter
    TermKeyBackspace,
    TermKeyF1,            // F1-F24 follow in order
    TermKeyLast = TermKeyF1 + 23,
};
// Function key `number` (1-24).
constexpr int TermKeyF(int number) { return TermKeyF1 + number - 1; }

// The DOS bytes for one key read from the terminal: `isKeyCode` true for a
// TerminalKey, false for a typed character (a Unicode code point).
// Answers how many bytes were written (0 for a key DOS has no byte for, 1
// for an ordinary key, 2 for 0 and a scan code).
int DosKeyBytes(bool isKeyCode, int value, uint8_t bytes[2]);

// The numbers between an escape sequence's introducer (Esc [ or Esc O) and
// its final byte, the sequence's last: up to four, an empty one -1.  False
// when something else than digits and separators (";" or ":") stands
// there, or a number is absurdly large.
struct EscapeParameters {
    int values[4];
    int count;
    bool privateMarker;  // "<", "=", ">" or "?" first: a report, not a key
    bool colon;          // a ":" separator among them
};
bool ReadEscapeParameters(const uint8_t* bytes, size_t count, EscapeParameters* out);

// The TerminalKey of a whole escape sequence (starting with the Esc byte)
// in the common VT100/xterm and Linux console forms, a modifier ignored; 0
// when it is no key known here.
int DecodeEscapeSequence(const uint8_t* bytes, size_t count);

// ------------------------------------------------------------ key decoder
// Turns the bytes a terminal sends into keys, one byte at a time: escape
// sequences (the terminal's own key strings first, then the VT100/xterm,
// rxvt and Linux console forms), Alt+key as Esc and the key, UTF-8, and a
// lone Esc once nothing follows it within KeySequenceWaitMilliseconds.
// Keys read as on a PC keyboard: Shift+ a key is the key; Ctrl+ and Alt+ a
// key that sends a sequence do nothing, rxvt's Esc Esc [ x and Esc Esc O x
// too (so Esc followed at once by an arrow is neither); byte 10 is Enter.  A
// complete sequence for no key known here, an invalid UTF-8 byte and a
// sequence cut off by silence are dropped whole and disturb nothing after.
// The terminal's answer to a cursor position request (Esc [ 6 n) is
// decoded here too, while one is expected.

// How long the bytes of one key may lie apart (a slow link splits them);
// a lone Esc acts once this much silence follows it.
const int KeySequenceWaitMilliseconds = 150;
// A bracketed paste (Esc [ 200 ~ ... Esc [ 201 ~) is one input that does
// nothing, whatever it holds and however long it is: its bytes are thrown
// away as they come, none kept.  Where its end marker never comes, it ends
// after this much silence (or with the input), so that a key works again.
const int KeyPasteQuietMilliseconds = 1000;

// One key string of the terminal's own description, such as "\x1bOB".
struct TerminalKeyString {
    uint8_t bytes[15];
    uint8_t length;
    int keyCode;  // a TerminalKey
};
// Keeps `text` (a NUL-ended key string) as the string of `keyCode`; false,
// with `string` untouched, when it is too long to keep.
bool SetTerminalKeyString(TerminalKeyString* string, const char* text, int keyCode);

enum DecodedKind {
    DecodedCharacter,     // a typed character: Unicode code point (or byte)
    DecodedKeyCode,       // a TerminalKey
    DecodedScanCode,      // an extended key DOS gives as 0 and this scan code
    DecodedCursorReport,  // where the cursor stands: row, column (1-based)
};
struct DecodedKey {
    DecodedKind kind;
    int value;
    int column;  // a cursor report's column
};

struct KeyDecoder {
    bool utf8;  // bytes 80h-FFh are UTF-8 (else each is the code point itself)
    const TerminalKeyString* strings;
    size_t stringCount;
    uint8_t pending[24];
    size_t length;
    size_t utf8Needed;  // the length a pending UTF-8 character will have
    bool skipping;      // in an over-long sequence, until its final byte
    bool cursorReportExpected;
    bool escapeBefore;       // an Esc came just before the pending one
    bool pasting;            // inside a bracketed paste
    size_t pasteEndMatched;  // how much of its end marker has come
};

void KeyDecoderStart(KeyDecoder* decoder, bool utf8, const TerminalKeyString* strings,
                     size_t stringCount);
// True while bytes wait for the rest of their key, or a paste goes on.
bool KeyDecoderWaiting(const KeyDecoder* decoder);
// How long a silence the decoder waits for before KeyDecoderSilence is
// due: KeySequenceWaitMilliseconds within a key, KeyPasteQuietMilliseconds
// within a paste, -1 with nothing pending.
int KeyDecoderWaitMilliseconds(const KeyDecoder* decoder);
// One byte has arrived: how many keys it completes (0-2), stored in `keys`.
int KeyDecoderFeed(KeyDecoder* decoder, uint8_t byte, DecodedKey keys[2]);
// KeyDecoderWaitMilliseconds have passed without a byte: what was pending
// ends (a lone Esc is Esc, and so is each of two; anything else, a paste
// too, is dropped).  0 to 2 keys.
int KeyDecoderSilence(KeyDecoder* decoder, DecodedKey keys[2]);
// While `expected`, the next "Esc [ row ; column R" is the answer to a
// cursor position request (DecodedCursorReport), not a key; the answer
// ends the expectation.
void KeyDecoderExpectCursorReport(KeyDecoder* decoder, bool expected);
// True while a cursor report is expected and has not come.
bool KeyDecoderAwaitsCursorReport(const KeyDecoder* decoder);
// The DOS bytes of a decoded key, as DosKeyBytes counts them (a cursor
// report has none).
int DosBytesOf(DecodedKey key, uint8_t bytes[2]);

#endif
