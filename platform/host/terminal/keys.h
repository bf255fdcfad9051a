// The key source: where ReadKeyByte, DOS's console input, takes its bytes
// from (one byte per call, an extended key as a byte 0 followed by its
// scan code).  The terminal's bytes become keys in key_decoder.h.
#ifndef TOVREN_PLATFORM_HOST_TERMINAL_KEYS_H
#define TOVREN_PLATFORM_HOST_TERMINAL_KEYS_H

// Where ReadKeyByte takes its bytes from after HostConsoleOpen: standard
// input when it is not a terminal or when there is no terminal at all,
// otherwise the terminal.
void UseHostKeyboard(bool terminalPresent);
// True when ReadKeyByte reads the terminal.
bool KeysFromTerminal();
// Back to a fresh state: an empty script (Esc for ever), no observer.
void ResetKeys();

#endif
