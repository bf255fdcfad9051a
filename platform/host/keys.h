// Keys as DOS delivers them through console input: one byte per call, an
// extended key as a byte 0 followed by its scan code.
#ifndef TOVREN_PLATFORM_HOST_KEYS_H
#define TOVREN_PLATFORM_HOST_KEYS_H

#include <stddef.h>
#include <stdint.h>

// The DOS bytes for one key read from the terminal: `isKeyCode` true for a
// curses KEY_* code, false for a typed character (a Unicode code point).
// Answers how many bytes were written (0 for a key DOS has no byte for, 1
// for an ordinary key, 2 for 0 and a scan code).
int DosKeyBytes(bool isKeyCode, int value, uint8_t bytes[2]);

// The curses KEY_* code of a whole escape sequence (starting with the Esc
// byte) in the common VT100/xterm and Linux console forms, a modifier
// ignored; 0 when it is no key known here.
int DecodeEscapeSequence(const uint8_t* bytes, size_t count);

// ------------------------------------------------------------ key decoder
// Turns the bytes a terminal sends into keys, one byte at a time: escape
// sequences (the terminal's own key strings first, then the VT100/xterm,
// rxvt and Linux console forms), Alt+key as Esc and the key, UTF-8, and a
// lone Esc once nothing follows it within KeySequenceWaitMilliseconds.  A
// complete sequence for no key known here, an invalid UTF-8 byte and a
// sequence cut off by silence are dropped whole and disturb nothing after.

// How long the bytes of one key may lie apart (a slow link splits them);
// a lone Esc acts once this much silence follows it.
const int KeySequenceWaitMilliseconds = 150;

// One key string of the terminal's own description, such as "\x1bOB".
struct TerminalKeyString {
    uint8_t bytes[15];
    uint8_t length;
    int keyCode;  // curses KEY_*
};
// Keeps `text` (a NUL-ended key string) as the string of `keyCode`; false,
// with `string` untouched, when it is too long to keep.
bool SetTerminalKeyString(TerminalKeyString* string, const char* text, int keyCode);

enum DecodedKind {
    DecodedCharacter,  // a typed character: Unicode code point (or byte)
    DecodedKeyCode,    // a curses KEY_* code
    DecodedScanCode,   // an extended key DOS gives as 0 and this scan code
};
struct DecodedKey {
    DecodedKind kind;
    int value;
};

struct KeyDecoder {
    bool utf8;  // bytes 80h-FFh are UTF-8 (else each is the code point itself)
    const TerminalKeyString* strings;
    size_t stringCount;
    uint8_t pending[24];
    size_t length;
    size_t utf8Needed;  // the length a pending UTF-8 character will have
    bool skipping;      // in an over-long sequence, until its final byte
};

void KeyDecoderStart(KeyDecoder* decoder, bool utf8, const TerminalKeyString* strings,
                     size_t stringCount);
// True while bytes wait for the rest of their key.
bool KeyDecoderWaiting(const KeyDecoder* decoder);
// One byte has arrived: how many keys it completes (0-2), stored in `keys`.
int KeyDecoderFeed(KeyDecoder* decoder, uint8_t byte, DecodedKey keys[2]);
// KeySequenceWaitMilliseconds have passed without a byte: what was pending
// ends (a lone Esc is Esc; anything else is dropped).  0 or 1 keys.
int KeyDecoderSilence(KeyDecoder* decoder, DecodedKey keys[1]);
// The DOS bytes of a decoded key, as DosKeyBytes counts them.
int DosBytesOf(DecodedKey key, uint8_t bytes[2]);

// Where ReadKeyByte takes its bytes from after HostConsoleOpen: standard
// input when it is not a terminal or when there is no terminal at all,
// otherwise the terminal.
void UseHostKeyboard(bool terminalPresent);
// True when ReadKeyByte reads the terminal.
bool KeysFromTerminal();
// Back to a fresh state: an empty script (Esc for ever), no observer.
void ResetKeys();

#endif
