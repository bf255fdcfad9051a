// DOS drives over host folders, in the manner of an emulator's mounts: each
// mapped drive letter has a host folder as its root and its own current
// directory, kept in DOS form.  DOS paths resolve inside a drive and never
// above its root.
#ifndef TOVREN_PLATFORM_HOST_DRIVES_H
#define TOVREN_PLATFORM_HOST_DRIVES_H

#include <limits.h>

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

// A host path.  The layer keeps host paths in fixed buffers, never on the
// heap: a terminate answer ends the program (or, in tests, longjmps) from
// inside any system call, past every frame above it.
struct HostPath {
    char text[PATH_MAX];
};

// Resolves `dosPath` against the current drive and directories; false when
// it names no mapped drive, climbs above a root, holds a part that is no
// 8.3 name, or is too long for DOS.
bool HostResolve(const char* dosPath, PathUse use, DosLocation* out);
// The host path of a location: every part is the existing host entry of
// that name whatever its case, or the upper-case name when there is none.
// False when the host path would not fit.
bool HostMapLocation(const DosLocation& location, HostPath* out);
// Both steps at once.
bool HostLocate(const char* dosPath, PathUse use, HostPath* out);
// The existing entry of `folder` that is DOS's `name` (an exact match
// first, then any visible entry equal without case), or `name`; into
// `entry` (13 bytes).
void HostFindEntry(const char* folder, const char* name, char* entry);
// `folder` and `entry` joined by one slash; false when it does not fit.
bool HostJoin(const char* folder, const char* entry, HostPath* out);

// Seams to the rest of the DOS side.
void HostBuildEnvironment(const char* programDosPath);  // environment.cpp
void HostResetSearches();                               // files.cpp
// Closes every handle, stream and search as DOS does at the end of a
// program; nothing is removed.                            files.cpp
void HostCloseAllFiles();

#endif
