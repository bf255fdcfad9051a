// The driver catalogue: the TOVREN driver files of the current directory,
// found by their header signature, with their descriptions, in the order of
// the descriptions.
#ifndef TOVREN_CATALOGUE_CATALOGUE_H
#define TOVREN_CATALOGUE_CATALOGUE_H

#include <stdint.h>

#include "base/drivers.h"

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

// Whether the file `name` of the current directory is a TOVREN driver, its
// header read as the scan reads every driver's; its description then into
// `record` (SoundRecordSize bytes, as a SoundList record).  False also when
// it cannot be opened.
bool ReadDriverRecord(const char* name, char* record);

// Orders the entries by description, byte by byte as unsigned values.
void SortCatalogue(char* soundList, DriverNameSlot* driverNames, int16_t count);

#endif
