// DOS's 8.3 file names on the host: which host names DOS can see, their
// upper-case DOS form, and DOS's wildcard matching.
#ifndef TOVREN_PLATFORM_HOST_FILES_NAMES_H
#define TOVREN_PLATFORM_HOST_FILES_NAMES_H

#include <stddef.h>
#include <stdint.h>

// A name of 1 to 8 name characters, optionally a dot and 1 to 3 more.
bool HostIsShortName(const char* name);
// The same, with its upper-case DOS form into `out` when it is one.
bool HostUpperShortName(const char* name, char (&out)[13]);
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

// The DOS-visible entries of one folder, or of those of its names that
// share a stem (the part before the dot), from one directory read, in the
// directory's order, looked up by their DOS name in constant time.  Two host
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
const int NameMapStems = 4;
struct NameMap {
    NameMapEntry* entries;
    int count;  // entries ever added (removed ones stay, not live)
    int capacity;
    int* buckets;
    int bucketCount;  // a power of two
    int references;
    // The stems whose names the map holds, all of them ("") or a few.
    char stems[NameMapStems][9];
    int stemCount;
};

// A new, empty map with one reference; null when memory is short.
NameMap* HostNewNameMap();
void HostHoldNameMap(NameMap* map);
// Drops one reference; the last frees the map.
void HostReleaseNameMap(NameMap* map);
// Adds a host name (ignored unless DOS can see it); false when memory is
// short, and the map should no longer be trusted.
bool HostNameMapAdd(NameMap* map, const char* hostName, unsigned char type);
void HostNameMapRemove(NameMap* map, const char* hostName);
// The entry DOS sees for `name` (any case), or null.
const NameMapEntry* HostNameMapFind(const NameMap* map, const char* name);

// The stem of a DOS name (up to its dot) into `out`.
void HostNameStem(const char* upper, char (&out)[9]);
// Whether the map holds the names of `stem`; HostNameMapCover makes it
// hold them from now on (false when it holds as many stems as it can).
bool HostNameMapCovers(const NameMap* map, const char* stem);
bool HostNameMapCover(NameMap* map, const char* stem);

// A set of DOS names, each kept in 8 bytes (its two fields packed into one
// number) in blocks of 2 KiB, a block split in two when it is 7/8 full, so
// that the set costs about 11 to 13 bytes a name and growing never copies
// more than one block: the names a search has passed.
struct NameSetBlock;
struct NameSet {
    NameSetBlock** directory;  // 1 << depth slots, each a block
    int depth;
};
// An empty set (it takes memory only once a name goes in).
inline NameSet HostEmptyNameSet() { return NameSet{nullptr, 0}; }
// Whether the set holds the upper-case DOS name `upper`.
bool HostNameSetHas(const NameSet& set, const char* upper);
// Puts it in; false when memory is short (the set is then unchanged).
bool HostNameSetAdd(NameSet* set, const char* upper);
void HostFreeNameSet(NameSet* set);
// The bytes a set holds, for tests and benchmarks.
size_t HostNameSetBytes(const NameSet& set);

#endif
