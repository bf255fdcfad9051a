// Directory searches (4Eh/4Fh): each search reads its folder afresh into a
// name map, as far as its matches need, and walks it in the directory's
// order, DOS's wildcard pattern
// and attribute mask applied; its state lives in the caller's record, as on
// DOS.  A match that is a plain file is opened to read its status, and the
// descriptor is handed over to the open of that entry that usually follows
// (the search-to-open hand-over), so that the file a match describes is the
// very file the open gives.
#include "platform/host/files/search.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files/bounded_text.h"
#include "platform/host/files/date_stamps.h"
#include "platform/host/files/drives.h"
#include "platform/host/files/folder_maps.h"
#include "platform/host/files/handles.h"
#include "platform/host/files/names.h"
#include "platform/host/reasons.h"
#include "platform/host/syscalls.h"
#include "platform/services.h"

namespace {

// The file a search's latest match was opened as to read its status, kept
// for the open of that entry that follows: the match describes the very
// file the open hands on, and the entry is not looked up a second time.  It
// serves only while the entry is still the one DOS sees under its name in
// the search's map, which the layer keeps in step with what it creates,
// renames and deletes; the next step of any search, its end, or an open of
// another entry lets it go.
struct PendingOpen {
    int fd;
    const NameMap* map;  // the search's map (the search holds a reference)
    int entry;           // the matched entry of the map
};
PendingOpen pendingOpen = {-1, nullptr, 0};

void DropPendingOpen() {
    int fd = pendingOpen.fd;
    pendingOpen.fd = -1;
    pendingOpen.map = nullptr;
    if (fd >= 0) SysClose(fd);
}

int HandOver() {
    int fd = pendingOpen.fd;
    pendingOpen.fd = -1;
    pendingOpen.map = nullptr;
    return fd;
}

// The matched entry, while `map` is the search's map and the entry is still
// the one seen there; else null.
const NameMapEntry* PendingEntry(const NameMap* map) {
    if (pendingOpen.fd < 0 || map == nullptr || map != pendingOpen.map) return nullptr;
    const NameMapEntry& entry = map->entries[pendingOpen.entry];
    return entry.live && entry.seen ? &entry : nullptr;
}

}  // namespace

int HostTakePendingOpen(const HostEntry& entry) {
    if (pendingOpen.fd < 0) return -1;
    const NameMapEntry* matched = PendingEntry(HostFolderNameMap(entry.folder, false));
    if (matched == nullptr || strcmp(entry.name, matched->host) != 0) {
        DropPendingOpen();
        return -1;
    }
    return HandOver();
}

int HostTakeMatchedOpen(const char* name) {
    if (pendingOpen.fd < 0) return -1;
    const NameMap* map;
    if (HostCurrentFolder(&map) < 0) return -1;
    const NameMapEntry* matched = PendingEntry(map);
    if (matched == nullptr || strcmp(name, matched->upper) != 0) return -1;
    return HandOver();
}

namespace {

const int SearchSlots = 8;
const uint8_t SearchMagic = 0xA5;
const int NoMoreFiles = 18;
const int PathNotFound = 3;

// A search walks the name map of its folder in the directory's order: two
// host names that differ only in case are one DOS name there, listed once.
struct SearchSlot {
    NameMap* map;  // a reference of its own
    int folder;    // a descriptor of its own
    int next;      // the next map entry to look at
    uint32_t generation;
    time_t modified;  // the latest match's time of last change
};

SearchSlot& Search(int slot) {
    static SearchSlot searches[SearchSlots];
    return searches[slot];
}
uint32_t nextGeneration = 1;
int nextSearchSlot = 0;

void EndSearch(int slot) {
    SearchSlot& search = Search(slot);
    NameMap* map = search.map;
    int folder = search.folder;
    search.map = nullptr;
    search.folder = -1;
    search.generation = 0;
    if (map != nullptr && pendingOpen.map == map) DropPendingOpen();
    HostReleaseNameMap(map);
    if (folder >= 0 && map != nullptr) SysClose(folder);
}

// The layout of the record's searchState bytes.
const int StateMagic = 0;
const int StateSlot = 1;
const int StateGeneration = 2;  // 4 bytes
const int StatePattern = 6;     // 11 bytes
const int StateAttributes = 17;

// The search of a record, or null when it has ended.
SearchSlot* RecordSearch(const MatchRecord* record) {
    const uint8_t* state = record->searchState;
    int slot = state[StateSlot];
    uint32_t generation;
    memcpy(&generation, state + StateGeneration, 4);
    if (state[StateMagic] != SearchMagic || slot >= SearchSlots) return nullptr;
    SearchSlot& search = Search(slot);
    if (search.map == nullptr || search.generation != generation) return nullptr;
    return &search;
}

}  // namespace

FileStamp HostMatchStamp(const MatchRecord& record) {
    const SearchSlot* search = RecordSearch(&record);
    return search ? HostPackStamp(search->modified) : FileStamp{0, 0};
}

void HostResetSearches() {
    for (int slot = 0; slot < SearchSlots; ++slot) EndSearch(slot);
}

namespace {

// A folder that exists but cannot be read (or held for the search) is no
// folder without matches: why is said, beside the outcome that follows.
void TellUnreadable(int held) {
    int error = errno;
    HostText name;
    HostNameOfDescriptor(held, nullptr, &name);
    HostTellFailure(name.Text(), HostErrorText(error));
    errno = error;
}

}  // namespace

int SearchFirstMatch(const char* pattern, uint8_t attributes, MatchRecord* record) {
    memset(record, 0, sizeof *record);
    DropPendingOpen();
    // The folder part ends at the last separator, or after a drive.
    size_t split = 0;
    for (size_t i = 0; pattern[i]; ++i) {
        if (pattern[i] == '\\' || pattern[i] == '/' || (i == 1 && pattern[i] == ':')) split = i + 1;
    }
    const char* namePart = pattern + split;
    if (namePart[0] == 0) return NoMoreFiles;
    char folder[DosDirectoryLimit + 16];
    if (split >= sizeof folder) return PathNotFound;
    memcpy(folder, pattern, split);
    folder[split] = 0;

    DosLocation location;
    if (!HostResolve(folder, PathOfDirectory, &location)) return PathNotFound;
    int held = HostOpenFolder(location, PathOfDirectory, FirstFolder);
    if (held < 0) return PathNotFound;
    // Each search reads its folder afresh, as far as its matches need; a
    // held folder keeps that read as its map for the lookups that follow.
    NameMap* map = HostRefreshNameMap(held);
    if (map == nullptr) {
        TellUnreadable(held);
        return PathNotFound;
    }
    int folderFd = SysDupFd(held);
    if (folderFd < 0) {
        TellUnreadable(held);
        HostReleaseNameMap(map);
        return PathNotFound;
    }

    int slot = nextSearchSlot;
    nextSearchSlot = (nextSearchSlot + 1) % SearchSlots;
    EndSearch(slot);
    SearchSlot& search = Search(slot);
    search.map = map;
    search.folder = folderFd;
    search.next = 0;
    search.generation = nextGeneration++;
    if (nextGeneration == 0) nextGeneration = 1;

    NamePattern fields;
    HostMakePattern(namePart, &fields);
    record->searchState[StateMagic] = SearchMagic;
    record->searchState[StateSlot] = static_cast<uint8_t>(slot);
    memcpy(record->searchState + StateGeneration, &search.generation, 4);
    memcpy(record->searchState + StatePattern, fields.fields, 11);
    record->searchState[StateAttributes] = attributes;
    return SearchNextMatch(record);
}

// The next visible entry of the directory that matches, in readdir order.
// Mask 0 takes regular files (through symbolic links too); directories
// only when asked for; FIFOs, sockets and devices never.
int SearchNextMatch(MatchRecord* record) {
    DropPendingOpen();
    SearchSlot* found = RecordSearch(record);
    if (found == nullptr) return NoMoreFiles;
    SearchSlot& search = *found;
    const uint8_t* state = record->searchState;
    int slot = state[StateSlot];
    NamePattern fields;
    memcpy(fields.fields, state + StatePattern, 11);
    uint8_t wanted = state[StateAttributes];

    // Entries are looked at in the search's own folder: whatever happens to
    // the folder's path meanwhile, the search stays in the folder it began.
    // The folder is read only as far as the matches asked for need, so a
    // scan that stops early never lists the rest of a large folder.
    for (;;) {
        NameMap* map = search.map;
        if (search.next == map->count) {
            if (HostNameMapReadOn(map)) continue;
            // The end of the folder, or it cannot be read on: a folder
            // that fails midway is no folder without more matches, and
            // why is said beside the outcome that follows.
            if (map->broken) {
                int error = errno;
                HostText name;
                HostNameOfDescriptor(search.folder, nullptr, &name);
                HostTellFailure(name.Text(), HostErrorText(error));
            }
            break;
        }
        const NameMapEntry* listed = &map->entries[search.next];
        if (!listed->live || !listed->seen || !HostPatternMatches(fields, listed->upper)) {
            ++search.next;
            continue;
        }
        // A spelling in lower or mixed case is the one DOS sees only when no
        // upper-case spelling of the name comes later in the folder, which
        // would take its place at its own position: the rest of the folder
        // is read before such an entry is given, and the entry looked at
        // again.
        if (map->listing != nullptr && strcmp(listed->host, listed->upper) != 0) {
            HostCompleteNameMap(map);
            continue;
        }
        const NameMapEntry& entry = map->entries[search.next++];
        const char* upper = entry.upper;
        struct stat info;
        // An entry the listing shows as a plain file of its own is opened
        // (never through a link, never waiting on a FIFO) and its status
        // read from the descriptor, which the open that usually follows
        // takes over.  Any other entry, or one that cannot be opened, has
        // its status read by name, through a link.
        int fd = -1;
        if (entry.type == DT_REG) {
            fd = SysOpen(search.folder, entry.host, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0);
            if (fd >= 0 && SysFstat(fd, &info) != 0) {
                SysClose(fd);
                fd = -1;
            }
        }
        if (fd < 0 && SysStat(search.folder, entry.host, &info) != 0) continue;
        if (fd >= 0 && !S_ISREG(info.st_mode)) {
            SysClose(fd);
            fd = -1;
        }
        uint8_t attribute;
        if (S_ISREG(info.st_mode)) {
            attribute = AttributeArchive | (HostIsReadOnly(info) ? AttributeReadOnly : 0);
        } else if (S_ISDIR(info.st_mode) && (wanted & AttributeDirectory)) {
            attribute = AttributeDirectory;
        } else {
            continue;
        }
        // A map holds DOS names only, which always fit the record.
        memset(record->name, 0, sizeof record->name);
        if (!HostCopyText(record->name, sizeof record->name, upper)) {
            if (fd >= 0) SysClose(fd);
            continue;
        }
        if (fd >= 0) {
            pendingOpen.fd = fd;
            pendingOpen.map = search.map;
            pendingOpen.entry = search.next - 1;
        }
        // The date is packed only when asked for (HostMatchStamp): the local
        // time of every candidate of a scan would be worked out for nothing.
        search.modified = info.st_mtime;
        record->attribute = attribute;
        record->time = 0;
        record->date = 0;
        record->size = info.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
        return 0;
    }
    EndSearch(slot);
    return NoMoreFiles;
}
