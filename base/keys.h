// Key values as every layer sees them: the DOS layers deliver them, the
// core's routines and the list read them.
#ifndef TOVREN_BASE_KEYS_H
#define TOVREN_BASE_KEYS_H

#include <stdint.h>

// The character code of an ordinary key (1-255), or 256 plus the scan code
// of an extended key (256-511).  Never 0.
typedef uint16_t KeyCode;

const KeyCode KeyEnter = 13;
const KeyCode KeyEscape = 27;
const KeyCode KeyUp = 328;
const KeyCode KeyLeft = 331;
const KeyCode KeyRight = 333;
const KeyCode KeyDown = 336;

#endif
