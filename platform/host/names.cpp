// 8.3 names and wildcard fields.
#include "platform/host/names.h"

#include <string.h>

namespace {

// Only a to z change; every other byte passes through as it is, whatever the locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Spreads a name or pattern over the two fields of DOS's search record.
void FillFields(const char* text, char fields[11]) {
    memset(fields, ' ', 11);
    const char* dot = strchr(text, '.');
    const char* nameEnd = dot ? dot : text + strlen(text);
    int at = 0;
    for (const char* c = text; c < nameEnd && at < 8; ++c) {
        if (*c == '*') {
            while (at < 8) fields[at++] = '?';
            break;
        }
        fields[at++] = Upper(*c);
    }
    // The extension stays blank, so the pattern "*" matches "README" but not "README.TXT".
    if (!dot) return;
    at = 8;
    for (const char* c = dot + 1; *c && at < 11; ++c) {
        if (*c == '*') {
            while (at < 11) fields[at++] = '?';
            break;
        }
        fields[at++] = Upper(*c);
    }
}

}  // namespace

bool HostIsNameChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating NUL, so without the zero test the scanning loops in
    // HostIsShortName would run past the end of the name.
    return c != 0 && strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool HostIsShortName(const char* name) {
    int length = 0;
    while (HostIsNameChar(name[length])) ++length;
    if (length < 1 || length > 8) return false;
    if (name[length] == 0) return true;
    if (name[length] != '.') return false;
    const char* ext = name + length + 1;
    int extLength = 0;
    while (HostIsNameChar(ext[extLength])) ++extLength;
    return extLength >= 1 && extLength <= 3 && ext[extLength] == 0;
}

void HostUpperName(const char* name, char* out) {
    while (*name) *out++ = Upper(*name++);
    *out = 0;
}

bool HostSameName(const char* a, const char* b) {
    // Testing only `a` for its end is enough: if `b` ends first, its NUL differs from the
    // character in `a`.
    while (*a && Upper(*a) == Upper(*b)) {
        ++a;
        ++b;
    }
    return *a == 0 && *b == 0;
}

void HostMakePattern(const char* pattern, NamePattern* out) { FillFields(pattern, out->fields); }

bool HostPatternMatches(const NamePattern& pattern, const char* name) {
    char fields[11];
    FillFields(name, fields);
    for (int i = 0; i < 11; ++i) {
        // A blank in the pattern matches only a blank, so "AB" does not match "ABC".
        if (pattern.fields[i] != '?' && pattern.fields[i] != fields[i]) return false;
    }
    return true;
}
