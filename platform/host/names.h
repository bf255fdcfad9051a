// DOS's 8.3 file names on the host: which host names DOS can see, their
// upper-case DOS form, and DOS's wildcard matching.
#ifndef TOVREN_PLATFORM_HOST_NAMES_H
#define TOVREN_PLATFORM_HOST_NAMES_H

// A name of 1 to 8 name characters, optionally a dot and 1 to 3 more.
bool HostIsShortName(const char* name);
// A character DOS allows in a file name (letters of either case).
bool HostIsNameChar(char c);
// `name` in upper case into `out` (room for strlen(name) + 1).
void HostUpperName(const char* name, char* out);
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

#endif
