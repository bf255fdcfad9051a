// Lookups of DOS names in the folders the layer holds (each drive's root and
// current directory).  A name spelt in upper case is looked up as it is:
// that spelling, when it exists, is always the one DOS sees.  Only when it
// does not is the folder read, to find a spelling in another case; such a
// read keeps, in the folder's name map, only the names with the stem looked
// for (TOVREN.COM and the temporary names TOVREN.$$$ ... share one), so the
// lookups of one installation read the folder once and its memory does not
// grow with the folder.  The layer's own creates, renames and deletes keep
// the map in step; a search drops it, so the next lookup reads the folder
// afresh.  A folder the layer does not hold is looked through entry by
// entry.  Where the map of a held folder is kept is the drive mapping's
// business (HostHeldFolderMap).
#include "platform/host/files/folder_maps.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/host/files/bounded_text.h"
#include "platform/host/files/drives.h"
#include "platform/host/files/names.h"
#include "platform/host/files/search.h"
#include "platform/host/syscalls.h"

namespace {

// The directory being looked through is held outside the call: a terminate
// answer inside readdir ends the program (or, in tests, leaves the call),
// and the next lookup, or the drives' release, closes what was left open.
DIR* lookupDirectory = nullptr;

// A map being read is held outside the reading call in the same way.
NameMap* mapInProgress = nullptr;

void CloseLookup() {
    if (lookupDirectory != nullptr) {
        DIR* left = lookupDirectory;
        lookupDirectory = nullptr;
        SysClosedir(left);
    }
}

unsigned char TypeOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return DT_REG;
    if (S_ISDIR(info.st_mode)) return DT_DIR;
    if (S_ISLNK(info.st_mode)) return DT_LNK;
    return DT_UNKNOWN;
}

// Reads the folder's names of `stem` into `map`, which holds them from now
// on; false when the folder cannot be read to its end or memory is short.
bool ReadStem(NameMap* map, int folder, const char* stem) {
    if (!HostNameMapCover(map, stem)) return false;
    CloseLookup();
    lookupDirectory = SysOpendir(folder);
    if (lookupDirectory == nullptr) return false;
    bool read = true;
    for (;;) {
        struct dirent* found = SysReaddir(lookupDirectory);
        if (found == nullptr) {
            read = errno == 0;
            break;
        }
        char upper[13];
        char foundStem[9];
        if (!HostUpperShortName(found->d_name, upper)) continue;
        HostNameStem(upper, foundStem);
        if (strcmp(foundStem, stem) != 0) continue;
        if (!HostNameMapAdd(map, found->d_name, found->d_type)) {
            read = false;
            break;
        }
    }
    CloseLookup();
    return read;
}

// The held folder's map holding the names of `stem`, read now if needed;
// null when the folder cannot be read.  While it is read the map is the one
// in progress, not the folder's.
NameMap* StemMap(NameMap** slot, int folder, const char* stem) {
    if (*slot != nullptr && HostNameMapCovers(*slot, stem)) return *slot;
    if (*slot != nullptr && (*slot)->stemCount == NameMapStems) HostDropFolderMap(slot);
    HostDropMapInProgress();
    mapInProgress = *slot != nullptr ? *slot : HostNewNameMap();
    *slot = nullptr;
    if (mapInProgress == nullptr) return nullptr;
    if (ReadStem(mapInProgress, folder, stem)) {
        *slot = mapInProgress;
        mapInProgress = nullptr;
    }
    HostDropMapInProgress();
    return *slot;
}

// The held folder's map when it holds the names of `name`'s stem, else null.
NameMap* CoveringMap(int folder, const char* name) {
    NameMap** slot = HostHeldFolderMap(folder);
    char upper[13];
    char stem[9];
    if (slot == nullptr || *slot == nullptr || !HostUpperShortName(name, upper)) return nullptr;
    HostNameStem(upper, stem);
    return HostNameMapCovers(*slot, stem) ? *slot : nullptr;
}

}  // namespace

void HostDropFolderMap(NameMap** map) {
    NameMap* held = *map;
    *map = nullptr;
    HostReleaseNameMap(held);
}

void HostDropMapInProgress() {
    CloseLookup();
    NameMap* left = mapInProgress;
    mapInProgress = nullptr;
    HostReleaseNameMap(left);
}

void HostNoteEntry(int folder, const char* name, unsigned char type) {
    HostFolderChanged(folder);
    NameMap* map = CoveringMap(folder, name);
    if (map == nullptr) return;
    HostNameMapRemove(map, name);
    if (!HostNameMapAdd(map, name, type)) HostDropFolderMap(HostHeldFolderMap(folder));  // read afresh when next needed
}

void HostForgetEntry(int folder, const char* name) {
    HostFolderChanged(folder);
    if (NameMap* map = CoveringMap(folder, name)) HostNameMapRemove(map, name);
}

bool HostFindEntry(int folder, const char* name, char (&entry)[13], unsigned char* type) {
    unsigned char kind = DT_UNKNOWN;
    char upper[13];
    if (!HostUpperName(name, upper) || !HostCopyText(entry, upper)) return false;
    struct stat info;
    if (SysLstat(folder, upper, &info) == 0) {
        if (type) *type = TypeOf(info);
        return true;
    }
    char stem[9];
    bool visible = HostUpperShortName(upper, upper);
    HostNameStem(upper, stem);
    NameMap** slot = HostHeldFolderMap(folder);
    if (visible && slot != nullptr) {
        if (NameMap* map = StemMap(slot, folder, stem)) {
            const NameMapEntry* found = HostNameMapFind(map, upper);
            // The upper-case spelling is gone (it was taken away by others
            // since the map was read): the one left is seen in its place.
            if (found != nullptr && strcmp(found->host, found->upper) == 0) {
                HostNameMapRemove(map, found->host);
                found = HostNameMapFind(map, upper);
            }
            if (found != nullptr) {
                if (!HostCopyText(entry, found->host)) return false;
                kind = found->type;
            }
            if (type) *type = kind;
            return true;
        }
    }
    if (!visible) {
        if (type) *type = kind;
        return true;
    }
    CloseLookup();
    lookupDirectory = SysOpendir(folder);
    bool copied = true;
    if (lookupDirectory != nullptr) {
        while (struct dirent* found = SysReaddir(lookupDirectory)) {
            if (HostIsShortName(found->d_name) && HostSameName(found->d_name, upper)) {
                copied = HostCopyText(entry, found->d_name);
                kind = found->d_type;
                break;
            }
        }
        CloseLookup();
    }
    if (type) *type = kind;
    return copied;
}
