// The driver catalogue: the TOVREN driver files of the current directory,
// found by their header signature, with their descriptions, in the order of
// the descriptions.
#ifndef TOVREN_CATALOGUE_CATALOGUE_H
#define TOVREN_CATALOGUE_CATALOGUE_H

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

// The SoundList (records of 41 bytes), the DriverNames table and the count;
// entry i of both is one driver.
struct DriverCatalogue {
    char* soundList;
    DriverNameSlot* driverNames;
    int16_t count;
};

// Fills `driverNames` (DriverSlots slots), hands back the SoundList block in
// `soundList` (also when no driver is found) and returns the count.  Ends
// the program through FatalExit when the heap cannot hold the list.
int16_t ScanDrivers(DriverNameSlot* driverNames, char** soundList);

// Orders the entries by description, byte by byte as unsigned values.
void SortCatalogue(char* soundList, DriverNameSlot* driverNames, int16_t count);

#endif
