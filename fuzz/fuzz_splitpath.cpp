// SplitPath over arbitrary strings.  Checked every time:
//
// - every part is NUL-terminated within its field and within its limit
//   (drive 2, directory 65, name 8, extension 4 characters);
// - each presence flag says whether its part is there;
// - the parts are what they claim: the drive ends in a colon, the name holds
//   no separator, the extension starts with its dot, the directory ends with
//   a separator or a final "." or "..";
// - hasWildcards tells whether the last part holds "*" or "?";
// - when nothing was cut, drive + directory + name + extension is the path
//   itself (blanks in front skipped).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "install/copy.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path) {
    fprintf(stderr, "SplitPath invariant broken: %s for \"%s\"\n", what, path.c_str());
    abort();
}

size_t FieldLength(const char* field, size_t size, size_t limit, const char* what, const std::string& path) {
    const void* end = memchr(field, 0, size);
    if (end == nullptr) Fail(what, path);
    size_t length = static_cast<size_t>(static_cast<const char*>(end) - field);
    if (length > limit) Fail(what, path);
    return length;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    path = std::string(path.c_str());  // up to the first NUL, as the routine sees it

    PathParts parts;
    memset(&parts, 0x5A, sizeof parts);
    SplitPath(path.c_str(), &parts);

    size_t drive = FieldLength(parts.drive, sizeof parts.drive, 2, "drive too long or unterminated", path);
    size_t directory =
        FieldLength(parts.directory, sizeof parts.directory, 65, "directory too long or unterminated", path);
    size_t name = FieldLength(parts.name, sizeof parts.name, 8, "name too long or unterminated", path);
    size_t extension =
        FieldLength(parts.extension, sizeof parts.extension, 4, "extension too long or unterminated", path);

    if (parts.hasDrive != (drive > 0)) Fail("hasDrive disagrees with the drive", path);
    if (parts.hasDirectory != (directory > 0)) Fail("hasDirectory disagrees with the directory", path);
    if (parts.hasName != (name > 0)) Fail("hasName disagrees with the name", path);
    if (parts.hasExtension != (extension > 0)) Fail("hasExtension disagrees with the extension", path);

    if (drive != 0 && (drive != 2 || parts.drive[1] != ':')) Fail("drive is no letter and colon", path);
    for (size_t i = 0; i < name; ++i) {
        if (IsSeparator(parts.name[i])) Fail("separator in the name", path);
    }
    for (size_t i = 0; i < extension; ++i) {
        if (IsSeparator(parts.extension[i])) Fail("separator in the extension", path);
        if (i > 0 && parts.extension[i] == '.') Fail("second dot in the extension", path);
    }
    if (extension > 0 && parts.extension[0] != '.') Fail("extension without its dot", path);

    // The routine's own view of the path: blanks in front skipped, at most
    // 80 characters.
    size_t start = path.find_first_not_of(' ');
    std::string seen = start == std::string::npos ? "" : path.substr(start, 80);
    size_t at = seen.size() >= 2 && seen[1] == ':' ? 2 : 0;
    if ((at == 2) != parts.hasDrive) Fail("hasDrive although no colon second", path);
    if (at == 2 && seen.compare(0, 2, parts.drive) != 0) Fail("drive is not the path's first two characters", path);
    size_t lastStart = at;
    for (size_t i = at; i < seen.size(); ++i)
        if (IsSeparator(seen[i])) lastStart = i + 1;
    std::string last = seen.substr(lastStart);
    bool dots = last == "." || last == "..";
    bool wildcards = !dots && last.find_first_of("*?") != std::string::npos;
    if (parts.hasWildcards != wildcards) Fail("hasWildcards disagrees with the last part", path);
    if (dots && (parts.hasName || parts.hasExtension)) Fail("a final dot or dots is no file name", path);
    if (directory > 0 && directory < 65) {
        std::string d(parts.directory);
        bool endsWell = IsSeparator(d.back()) || (dots && d.size() >= last.size() &&
                                                  d.compare(d.size() - last.size(), last.size(), last) == 0);
        if (!endsWell) Fail("directory does not end at a separator", path);
    }

    bool cut = (seen.size() - at) > 0 && (lastStart - at > 65 || (!dots && last.size() > 12));
    size_t dot = last.rfind('.');
    if (!dots && (dot == std::string::npos ? last.size() > 8 : dot > 8 || last.size() - dot > 4)) cut = true;
    if (dots && seen.size() - at > 65) cut = true;
    if (!cut) {
        std::string whole = std::string(parts.drive) + parts.directory + parts.name + parts.extension;
        if (whole != seen) Fail("the parts do not make up the path", path);
    }
    return 0;
}
