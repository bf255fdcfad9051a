// The driver catalogue: which files beside the program are TOVREN drivers,
// what they call themselves, and in which order the list shows them.
#include "catalogue/catalogue.h"

#include "base/text.h"
#include "platform/services.h"
#include "setup/flow.h"

namespace {

const char OutOfMemoryMessage[] = "Not Enough Memory for SoundList!\n";

// Both header reads go through a text-mode stream: carriage returns are
// dropped and a Ctrl-Z ends the data, as the drivers have always been read.
bool HasSignature(TextStream* stream) {
    char signature[6];
    SeekStream(stream, 3);
    if (ReadStream(stream, signature, 6) < 6) return false;
    for (int i = 0; i < 6; ++i) {
        if (signature[i] != DriverSignature[i]) return false;
    }
    return true;
}

void ReadDescription(TextStream* stream, char* record) {
    SeekStream(stream, 12);
    int delivered = ReadStream(stream, record, DescriptionLength);
    if (delivered < 0) delivered = 0;
    if (delivered < DescriptionLength) record[delivered] = 0;
    record[DescriptionLength] = 0;
}

// Byte order of code page 437 up to the first NUL; a beginning sorts first.
int CompareDescriptions(const char* a, const char* b) {
    const unsigned char* left = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* right = reinterpret_cast<const unsigned char*>(b);
    while (*left != 0 && *left == *right) {
        ++left;
        ++right;
    }
    return static_cast<int>(*left) - static_cast<int>(*right);
}

void Exchange(char* a, char* b, int size, char* scratch) {
    CopyBytes(scratch, a, size);
    CopyBytes(a, b, size);
    CopyBytes(b, scratch, size);
}

}  // namespace

bool ReadDriverRecord(const char* name, char* record) {
    TextStream* stream = OpenReadStream(name);
    if (stream == 0) return false;
    bool driver = HasSignature(stream);
    if (driver) ReadDescription(stream, record);
    CloseStream(stream);
    return driver;
}

// Searches the current directory for *.COM files carrying the signature.
// The list block grows one record per accepted driver, so the heap is asked
// for exactly what is stored.  A 101st driver and any after it are left out:
// the table of names has 100 slots.
int16_t ScanDrivers(DriverNameSlot* driverNames, char** soundList) {
    int16_t count = 0;
    char* list = static_cast<char*>(HeapAllocate(SoundRecordSize));
    if (list == 0) FatalExit(OutOfMemoryMessage);

    MatchRecord match;
    for (int found = SearchFirstMatch("*.COM", 0, &match); found == 0 && count < DriverSlots;
         found = SearchNextMatch(&match)) {
        if (SameText(match.name, InstalledDriverName)) continue;
        char record[SoundRecordSize];
        if (!ReadDriverRecord(match.name, record)) continue;
        char* grown = static_cast<char*>(HeapResize(list, static_cast<uint16_t>(SoundRecordSize * (count + 1))));
        if (grown == 0) FatalExit(OutOfMemoryMessage);
        list = grown;
        CopyText(driverNames[count], match.name, DriverNameSize - 1);
        CopyBytes(list + SoundRecordSize * count, record, SoundRecordSize);
        ++count;
    }

    SortCatalogue(list, driverNames, count);
    *soundList = list;
    return count;
}

// An exchange sort in place through one 41-byte scratch buffer; it
// allocates nothing.  Equal descriptions are never exchanged.
void SortCatalogue(char* soundList, DriverNameSlot* driverNames, int16_t count) {
    char scratch[SoundRecordSize];
    for (int j = 0; j < count; ++j) {
        for (int k = j + 1; k < count; ++k) {
            char* first = soundList + SoundRecordSize * j;
            char* second = soundList + SoundRecordSize * k;
            if (CompareDescriptions(first, second) > 0) {
                Exchange(first, second, SoundRecordSize, scratch);
                Exchange(driverNames[j], driverNames[k], DriverNameSize, scratch);
            }
        }
    }
}
