// The scrolling driver list inside the framed list box.
#ifndef TOVREN_UI_PICKER_H
#define TOVREN_UI_PICKER_H

#include <stdint.h>

// Lets the user choose one entry of `list` (41-byte records) inside the
// box interior (left, top)-(right, bottom); the frame lies on the rows
// above and below.  The chosen index, or -1 when the user pressed Esc.
int16_t PickFromList(int16_t left, int16_t top, int16_t right, int16_t bottom, const char* list,
                     int16_t count, int16_t initialIndex);

#endif
