// DOS's path rules: a path is split at backslashes (or slashes) into parts,
// each an 8.3 name, "." or ".."; a relative path starts from the drive's
// current directory; ".." never climbs above the drive's root; and the
// result is held to DOS's 63-character limit for a directory (a file's
// folder, for a file's path).  The parts come out in upper case, joined by
// backslashes, as DOS keeps a current directory.  No drive and no host
// folder is looked at here.
#include "platform/host/files/dos_paths.h"

#include <string.h>

#include "platform/host/files/bounded_text.h"
#include "platform/host/files/names.h"

void AddDosPathParts(const char* path, DosPathParts* parts) {
    while (*path) {
        int length = 0;
        while (path[length] && !IsDosSeparator(path[length])) ++length;
        if (length > 0 && length <= 12 && parts->count < DosPartLimit) {
            memcpy(parts->part[parts->count], path, static_cast<size_t>(length));
            parts->part[parts->count++][length] = 0;
        }
        path += length;
        if (*path) ++path;
    }
}

bool ResolveBelowRoot(const char* path, const char* current, PathUse use, char* below) {
    const char* rest = path;
    DosPathParts parts;
    parts.count = 0;
    if (!IsDosSeparator(rest[0])) AddDosPathParts(current, &parts);

    bool endsInName = false;
    while (*rest) {
        if (IsDosSeparator(*rest)) {
            endsInName = false;
            ++rest;
            continue;
        }
        size_t length = 0;
        while (rest[length] && !IsDosSeparator(rest[length])) ++length;
        char segment[13];
        if (length > 12) return false;
        memcpy(segment, rest, length);
        segment[length] = 0;
        rest += length;
        if (strcmp(segment, "..") == 0) {
            if (parts.count == 0) return false;
            --parts.count;
            endsInName = false;
        } else if (strcmp(segment, ".") == 0) {
            endsInName = false;
        } else {
            if (!HostIsShortName(segment) || parts.count == DosPartLimit ||
                !HostUpperName(segment, parts.part[parts.count++]))
                return false;
            endsInName = true;
        }
    }

    char joined[DosPartLimit * 13];
    size_t length = 0;
    size_t folderLength = 0;
    for (int i = 0; i < parts.count; ++i) {
        if (i) joined[length++] = '\\';
        if (i == parts.count - 1) folderLength = i ? length - 1 : 0;
        size_t partLength = strlen(parts.part[i]);
        memcpy(joined + length, parts.part[i], partLength);
        length += partLength;
    }
    joined[length] = 0;
    if (use == PathOfFile) {
        if (!endsInName || folderLength > static_cast<size_t>(DosDirectoryLimit)) return false;
    } else if (length > static_cast<size_t>(DosDirectoryLimit)) {
        return false;
    }
    memcpy(below, joined, length + 1);
    return true;
}

bool FolderOfLocation(const DosLocation& location, PathUse use, char (&folder)[sizeof DosLocation::path]) {
    if (!HostCopyText(folder, location.path)) return false;
    if (use == PathOfFile) {
        char* cut = strrchr(folder, '\\');
        if (cut) *cut = 0;
        else folder[0] = 0;
    }
    return true;
}
