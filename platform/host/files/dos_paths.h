// DOS's path rules, apart from any drive: the limits DOS keeps, a path's
// parts, and the resolution of "." and ".." below a drive's root.
#ifndef TOVREN_PLATFORM_HOST_FILES_DOS_PATHS_H
#define TOVREN_PLATFORM_HOST_FILES_DOS_PATHS_H

// The longest directory DOS keeps as a current directory, without the
// leading backslash and the NUL (so that 47h answers at most 64 bytes).
const int DosDirectoryLimit = 63;

// A DOS path after resolution: the drive (0 = A) and the path below the
// drive's root as upper-case components joined by backslashes ("" = root).
struct DosLocation {
    int drive;
    char path[DosDirectoryLimit + 1 + 13];
};

enum PathUse {
    PathOfDirectory,  // the path names a directory, within DOS's limit
    PathOfFile,       // the path names a file: its last part is a name
};

inline bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

// Room for the parts of a path while it is resolved; a DOS directory of 63
// characters has at most 32, and ".." parts may pass through more.
const int DosPartLimit = 64;

struct DosPathParts {
    int count;
    char part[DosPartLimit][13];
};

// Adds the parts of a DOS-form path ("SOUND\SUB") that is known valid.
void AddDosPathParts(const char* path, DosPathParts* parts);

// Resolves `path`, a DOS path without its drive, on a drive whose current
// directory is `current` (DOS form, "" at the root): the path below the
// root into `below` (room for DosLocation::path).  False when it climbs
// above the root, holds a part that is no 8.3 name, or is too long for DOS.
bool ResolveBelowRoot(const char* path, const char* current, PathUse use, char* below);

// The DOS directory of a location's folder: all of it (PathOfDirectory), or
// all but its last part (PathOfFile); false when it does not fit `folder`.
bool FolderOfLocation(const DosLocation& location, PathUse use, char (&folder)[sizeof DosLocation::path]);

#endif
