// NUL-terminated byte strings, for the core, which has no C library on DOS.
#ifndef TOVREN_BASE_TEXT_H
#define TOVREN_BASE_TEXT_H

inline int TextLength(const char* text) {
    int length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Copies at most `limit` characters of `source` and a NUL; the length copied.
inline int CopyText(char* destination, const char* source, int limit) {
    int length = 0;
    while (length < limit && source[length] != 0) {
        destination[length] = source[length];
        ++length;
    }
    destination[length] = 0;
    return length;
}

// Appends `source` behind the text in `destination`, which has room for
// `size` bytes with the NUL; what does not fit is cut.
inline void AppendText(char* destination, const char* source, int size) {
    int length = TextLength(destination);
    CopyText(destination + length, source, size - 1 - length);
}

// DOS's case folding: a to z become capitals, every other byte stays as it
// is (names, drive letters and the keys of the disk-error dialog alike).
inline char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether two texts are equal once folded.
inline bool SameTextFolded(const char* a, const char* b) {
    while (*a != 0 && UpperCase(*a) == UpperCase(*b)) {
        ++a;
        ++b;
    }
    return *a == 0 && *b == 0;
}

inline bool SameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

inline void CopyBytes(void* destination, const void* source, int count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    for (int i = 0; i < count; ++i) to[i] = from[i];
}

#endif
