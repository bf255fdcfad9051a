// DOS drives over host folders, in the manner of an emulator's mounts: each
// mapped drive letter has a host folder as its root and its own current
// directory, kept in DOS form.  DOS paths resolve inside a drive and never
// above its root.
#ifndef TOVREN_PLATFORM_HOST_FILES_DRIVES_H
#define TOVREN_PLATFORM_HOST_FILES_DRIVES_H

#include <stddef.h>

#include "platform/host/files/dos_paths.h"

// Resolves `dosPath` against the current drive and directories; false when
// it names no mapped drive, climbs above a root, holds a part that is no
// 8.3 name, or is too long for DOS.
bool HostResolve(const char* dosPath, PathUse use, DosLocation* out);

// Folders are held by descriptor (O_PATH): each drive's root and current
// directory for the whole run, other folders in a scratch slot while one
// service uses them.  Every step below a drive's root is taken without
// following a symbolic link, so a folder swapped for a link is never
// entered, and no host path is ever built or looked up twice.
enum FolderSlot { FirstFolder, SecondFolder, FolderSlots };
// The folder a location names (PathOfDirectory) or lies in (PathOfFile):
// a descriptor the layer keeps (never to be closed by the caller), -1 when
// it does not exist.  A folder opened for it stays in `slot` until the slot
// is used again or HostCloseAllFiles.
int HostOpenFolder(const DosLocation& location, PathUse use, int slot);

// A DOS file's place on the host: its folder and the host name of its
// entry there.
struct HostEntry {
    int folder;
    char name[13];
    unsigned char type;  // the entry's own kind (DT_REG, DT_LNK ...) when known, else DT_UNKNOWN
};
// Resolves a DOS file name to its entry: the existing one whatever its
// case, or the upper-case name when there is none.
bool HostLocateEntry(const char* dosPath, int slot, HostEntry* out);

struct NameMap;
// The folder a bare DOS name (no drive, no directory) lies in, the current
// drive's current directory (-1 when no drive is mapped): what
// HostLocateEntry finds such a name in.
int HostCurrentFolder();
// Where the name map of a held folder (a drive's root or current
// directory) is kept; null for a folder the layer does not hold.
NameMap** HostHeldFolderMap(int folder);

// The host path of a DOS path as the layer resolves it now: into `path`,
// room for `size` bytes; false, with "", when there is none or it does not
// fit.
bool HostPathInto(const char* dosPath, char* path, size_t size);

// Lets go of the folders held in the scratch slots, and of what a lookup
// cut short by a terminate answer left open.
void HostReleaseFolders();

#endif
