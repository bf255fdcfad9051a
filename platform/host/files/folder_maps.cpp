// The name maps of the folders the layer holds (each drive's root and
// current directory): one directory read gives a folder its map, which
// then answers every lookup of a DOS name there until a search reads the
// folder afresh; the layer's own creates, renames and deletes keep it in
// step.  A search reads its folder only as far as its matches need
// (search.cpp), so that a scan which stops early never reads the rest of a
// large folder; any lookup or change of the folder through its map reads
// the rest first, so the safety lookups before a write always see every
// entry.  A folder the layer does not hold is looked through entry by entry.
// Where the map of a held folder is kept is the drive mapping's business
// (HostHeldFolderMap).
#include "platform/host/files/folder_maps.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/host/files/bounded_text.h"
#include "platform/host/files/drives.h"
#include "platform/host/files/names.h"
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

void HostDropUnfinishedMap(NameMap** map) {
    if (*map != nullptr && (*map)->listing != nullptr) HostDropFolderMap(map);
}

void HostDropMapInProgress() {
    NameMap* left = mapInProgress;
    mapInProgress = nullptr;
    HostReleaseNameMap(left);
}

NameMap* HostStartNameMap(int folder) {
    HostDropMapInProgress();
    NameMap* map = HostNewNameMap();
    if (map == nullptr) return nullptr;
    mapInProgress = map;
    map->listing = SysOpendir(folder);
    mapInProgress = nullptr;
    if (map->listing == nullptr) {
        HostReleaseNameMap(map);
        return nullptr;
    }
    return map;
}

bool HostNameMapReadOn(NameMap* map) {
    if (map->listing == nullptr) return false;
    struct dirent* found = SysReaddir(map->listing);
    bool more = found != nullptr && HostNameMapAdd(map, found->d_name, found->d_type);
    if (!more) {
        // At the end errno is 0; a failed read or a full memory breaks the
        // map, and errno stays that of the failure.
        int error = found != nullptr ? ENOMEM : errno;
        map->broken = error != 0;
        DIR* listing = map->listing;
        map->listing = nullptr;
        SysClosedir(listing);
        errno = error;
    }
    return more;
}

bool HostCompleteNameMap(NameMap* map) {
    while (HostNameMapReadOn(map)) {
    }
    return !map->broken;
}

// One pass over the folder's entries.
NameMap* HostReadNameMap(int folder) {
    NameMap* map = HostStartNameMap(folder);
    if (map == nullptr) return nullptr;
    mapInProgress = map;
    bool complete = HostCompleteNameMap(map);
    mapInProgress = nullptr;
    if (!complete) {
        HostReleaseNameMap(map);
        return nullptr;
    }
    return map;
}

namespace {

// A held folder's map whole before it answers a lookup or follows a change:
// a map the search left half read is read to its end first (a broken one is
// let go, and read afresh when next needed).  The map, or null.
NameMap* Settled(NameMap** slot) {
    if (*slot != nullptr && !HostCompleteNameMap(*slot)) HostDropFolderMap(slot);
    return *slot;
}

}  // namespace

NameMap* HostFolderNameMap(int folder, bool build) {
    NameMap** slot = HostHeldFolderMap(folder);
    if (slot == nullptr) return nullptr;
    if (!build) return *slot;
    if (Settled(slot) == nullptr) *slot = HostReadNameMap(folder);
    return *slot;
}

NameMap* HostRefreshNameMap(int folder) {
    NameMap* map = HostStartNameMap(folder);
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
    if (slot == nullptr || Settled(slot) == nullptr) return;
    HostNameMapRemove(*slot, name);
    if (!HostNameMapAdd(*slot, name, type)) HostDropFolderMap(slot);  // read afresh when next needed
}

void HostForgetEntry(int folder, const char* name) {
    NameMap** slot = HostHeldFolderMap(folder);
    if (slot != nullptr && Settled(slot) != nullptr) HostNameMapRemove(*slot, name);
}

bool HostFindEntry(int folder, const char* name, char (&entry)[13], unsigned char* type) {
    unsigned char kind = DT_UNKNOWN;
    if (!HostCopyText(entry, name)) return false;
    NameMap** slot = HostHeldFolderMap(folder);
    if (slot == nullptr || Settled(slot) == nullptr) {
        struct stat info;
        if (SysLstat(folder, name, &info) == 0) {
            if (type) *type = TypeOf(info);
            return true;
        }
        // A held folder is read once into its map; any other one is looked
        // through.
        if (slot != nullptr) *slot = HostReadNameMap(folder);
    }
    if (slot != nullptr && *slot != nullptr) {
        if (const NameMapEntry* found = HostNameMapFind(*slot, name)) {
            if (!HostCopyText(entry, found->host)) return false;
            kind = found->type;
        }
        if (type) *type = kind;
        return true;
    }
    CloseLookup();
    lookupDirectory = SysOpendir(folder);
    bool copied = true;
    if (lookupDirectory != nullptr) {
        while (struct dirent* found = SysReaddir(lookupDirectory)) {
            if (HostIsShortName(found->d_name) && HostSameName(found->d_name, name)) {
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
