// DOS's 8.3 file names on the host: which host names DOS can see, their
// upper-case DOS form, and DOS's wildcard matching.
#ifndef TOVREN_PLATFORM_HOST_FILES_NAMES_H
#define TOVREN_PLATFORM_HOST_FILES_NAMES_H

#include <dirent.h>
#include <stddef.h>

// A name of 1 to 8 name characters, optionally a dot and 1 to 3 more.
bool HostIsShortName(const char* name);
// A character DOS allows in a file name (letters of either case).
bool HostIsNameChar(char c);
// `name` in upper case into `out`, which has room for `size` bytes with the
// NUL; false, with "" there, when it does not fit.
bool HostUpperName(const char* name, char* out, size_t size);
template <size_t Size>
inline bool HostUpperName(const char* name, char (&out)[Size]) {
    return HostUpperName(name, out, Size);
}
// Case-insensitive equality of two names.
bool HostSameName(const char* a, const char* b);

// A search pattern as DOS holds it: an 8-character name field and a
// 3-character extension field, blank-padded, "*" turned into "?" to the end
// of its field.  Characters past a field's width are dropped.
struct NamePattern {
    char fields[11];
};
void HostMakePattern(const char* pattern, NamePattern* out);
// Whether a short name matches: "?" takes any character or the blank after
// the end; everything else compares without case.
bool HostPatternMatches(const NamePattern& pattern, const char* name);

// The DOS-visible entries of one folder, from one directory read, in the
// directory's order, looked up by their DOS name in constant time.  A map
// may be filled as it is used: it then keeps the folder's listing open
// until the last entry is in (folder_maps.h).  Two host
// names for one DOS name (differing in case) are one DOS name: the
// upper-case spelling if there is one, else the first found, is the one DOS
// sees.  The layer keeps a map in step with the files it creates, renames
// and deletes itself.  Its memory comes from the host's allocator, never
// from the program's heap budget.
struct NameMapEntry {
    char host[13];   // the host name
    char upper[13];  // its DOS form
    unsigned char type;  // d_type as the directory read gave it
    bool live;       // false once removed
    bool seen;       // the entry DOS sees for its DOS name
    int next;        // the next entry of the same hash bucket, -1 at the end
};
struct NameMap {
    NameMapEntry* entries;
    int count;  // entries ever added (removed ones stay, not live)
    int capacity;
    int* buckets;
    int bucketCount;  // a power of two
    int references;
    DIR* listing;  // the folder's listing while entries are still to come
    bool broken;   // the listing could not be read to its end
};

// A new, empty map with one reference; null when memory is short.
NameMap* HostNewNameMap();
void HostHoldNameMap(NameMap* map);
// Drops one reference; the last frees the map (and closes its listing).
void HostReleaseNameMap(NameMap* map);
// Adds a host name (ignored unless DOS can see it); false when memory is
// short, and the map should no longer be trusted.
bool HostNameMapAdd(NameMap* map, const char* hostName, unsigned char type);
void HostNameMapRemove(NameMap* map, const char* hostName);
// The entry DOS sees for `name` (any case), or null.
const NameMapEntry* HostNameMapFind(const NameMap* map, const char* name);

#endif
