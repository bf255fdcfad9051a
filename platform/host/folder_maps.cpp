// The name maps of the folders the layer holds (each drive's root and
// current directory): one directory read gives a folder its map, which
// then answers every lookup of a DOS name there until a search reads the
// folder afresh; the layer's own creates, renames and deletes keep it in
// step.  A folder the layer does not hold is looked through entry by entry.
// Where the map of a held folder is kept is the drive mapping's business
// (HostHeldFolderMap).
#include "platform/host/folder_maps.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/host/drives.h"
#include "platform/host/names.h"
#include "platform/host/syscalls.h"

// The directory being looked through is held outside the call: a terminate
// answer inside readdir ends the program (or, in tests, leaves the call),
// and the next lookup closes what was left open.
DIR* lookupDirectory = nullptr;

namespace {

// A map being read is held outside the reading call: a terminate answer
// inside readdir leaves the call, and the next read (or the next mapping)
// lets it go.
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

}  // namespace

void HostDropFolderMap(NameMap** map) {
    NameMap* held = *map;
    *map = nullptr;
    HostReleaseNameMap(held);
}

void HostDropMapInProgress() {
    NameMap* left = mapInProgress;
    mapInProgress = nullptr;
    HostReleaseNameMap(left);
}

// One pass over the folder's entries.
NameMap* HostReadNameMap(int folder) {
    HostDropMapInProgress();
    NameMap* map = HostNewNameMap();
    if (map == nullptr) return nullptr;
    mapInProgress = map;
    CloseLookup();
    lookupDirectory = SysOpendir(folder);
    bool complete = lookupDirectory != nullptr;
    while (complete) {
        struct dirent* found = SysReaddir(lookupDirectory);
        if (found == nullptr) {
            complete = errno == 0;
            break;
        }
        complete = HostNameMapAdd(map, found->d_name, found->d_type);
    }
    CloseLookup();
    mapInProgress = nullptr;
    if (!complete) {
        HostReleaseNameMap(map);
        return nullptr;
    }
    return map;
}

NameMap* HostFolderNameMap(int folder, bool build) {
    NameMap** slot = HostHeldFolderMap(folder);
    if (slot == nullptr) return nullptr;
    if (*slot == nullptr && build) *slot = HostReadNameMap(folder);
    return *slot;
}

NameMap* HostRefreshNameMap(int folder) {
    NameMap* map = HostReadNameMap(folder);
    NameMap** slot = HostHeldFolderMap(folder);
    if (slot != nullptr) {
        HostDropFolderMap(slot);
        *slot = map;
        if (map != nullptr) HostHoldNameMap(map);
    }
    return map;
}

void HostNoteEntry(int folder, const char* name, unsigned char type) {
    NameMap** slot = HostHeldFolderMap(folder);
    if (slot == nullptr || *slot == nullptr) return;
    HostNameMapRemove(*slot, name);
    if (!HostNameMapAdd(*slot, name, type)) HostDropFolderMap(slot);  // read afresh when next needed
}

void HostForgetEntry(int folder, const char* name) {
    NameMap** slot = HostHeldFolderMap(folder);
    if (slot != nullptr && *slot != nullptr) HostNameMapRemove(*slot, name);
}

void HostFindEntry(int folder, const char* name, char* entry, unsigned char* type) {
    unsigned char kind = DT_UNKNOWN;
    strcpy(entry, name);
    NameMap** slot = HostHeldFolderMap(folder);
    if (slot == nullptr || *slot == nullptr) {
        struct stat info;
        if (SysLstat(folder, name, &info) == 0) {
            if (type) *type = TypeOf(info);
            return;
        }
        // A held folder is read once into its map; any other one is looked
        // through.
        if (slot != nullptr) *slot = HostReadNameMap(folder);
    }
    if (slot != nullptr && *slot != nullptr) {
        if (const NameMapEntry* found = HostNameMapFind(*slot, name)) {
            strcpy(entry, found->host);
            kind = found->type;
        }
        if (type) *type = kind;
        return;
    }
    CloseLookup();
    lookupDirectory = SysOpendir(folder);
    if (lookupDirectory != nullptr) {
        while (struct dirent* found = SysReaddir(lookupDirectory)) {
            if (HostIsShortName(found->d_name) && HostSameName(found->d_name, name)) {
                strcpy(entry, found->d_name);
                kind = found->d_type;
                break;
            }
        }
        CloseLookup();
    }
    if (type) *type = kind;
}
