// The layout of a driver file's header and of the catalogue's records, for
// the catalogue that fills them and the list and front ends that read them.
#ifndef TOVREN_BASE_DRIVERS_H
#define TOVREN_BASE_DRIVERS_H

#include <stdint.h>

// The start of a driver file.
struct DriverHeader {
    uint8_t entry[3];
    char signature[6];  // "TOVREN"
    uint8_t reserved[3];
    char description[40];  // code page 437; a NUL ends it early
};
static_assert(sizeof(DriverHeader) == 52, "DriverHeader is 52 bytes");

const int DriverSlots = 100;  // the catalogue never holds more drivers
const int DriverNameSize = 13;  // an 8.3 name and its NUL
const int DescriptionLength = 40;
const int SoundRecordSize = 41;  // a description and a NUL
const char DriverSignature[] = "TOVREN";
const char InstalledDriverName[] = "TOVREN.COM";

typedef char DriverNameSlot[DriverNameSize];

#endif
