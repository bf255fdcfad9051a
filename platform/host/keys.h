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

// The curses KEY_* code of an escape sequence read straight from the
// terminal (starting with the Esc byte), for the times when curses is not
// reading the keyboard; 0 when it is no key known here.
int DecodeEscapeSequence(const uint8_t* bytes, size_t count);

// Where ReadKeyByte takes its bytes from after HostConsoleOpen: standard
// input when it is not a terminal or when there is no terminal at all,
// otherwise the terminal.
void UseHostKeyboard(bool terminalPresent);
// Back to a fresh state: an empty script (Esc for ever), no observer.
void ResetKeys();

#endif
