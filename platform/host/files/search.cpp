// Directory searches (4Eh/4Fh): each search reads its folder afresh, in the
// directory's order and only as far as its matches need, DOS's wildcard
// pattern and attribute mask applied; its state lives in the caller's
// record, as on DOS.  What a search keeps does not grow with the folder: its
// directory stream, and the names it has passed that are not spelt in upper
// case (a name set: 11 to 13 bytes each, names.h).
//
// Two host names that differ only in case are one DOS name, seen under its
// upper-case spelling wherever that lies, else under its first spelling in
// the folder.  So an upper-case name is always a match; a name in another
// case is one unless a spelling of it was passed already (the set of names
// passed) or its upper-case spelling exists (one lookup of that name).
//
// A match the directory read shows as a plain file is opened at once
// (without following a link, never waiting on a FIFO) and the descriptor is
// handed over to the open of that entry that usually follows (the
// search-to-open hand-over), so that the file a match describes is the very
// file the open gives, and a candidate of a scan costs the open, the read
// and the close.  Its status is read only when asked for.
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

// The file a search's latest match was opened as, kept for the open of
// that entry that follows: the entry is not looked up a second time.  It
// serves only while the layer has changed nothing in the folder, which it
// must hold (a drive's root or current directory); the next step of any
// search, its end, or an open of another entry lets it go.
struct PendingOpen {
    int fd;
    int folder;       // the held folder it lies in
    char host[13];    // its host name
    char upper[13];   // and its DOS name
};
PendingOpen pendingOpen = {-1, -1, "", ""};

void DropPendingOpen() {
    int fd = pendingOpen.fd;
    pendingOpen.fd = -1;
    pendingOpen.folder = -1;
    if (fd >= 0) SysClose(fd);
}

int HandOver() {
    int fd = pendingOpen.fd;
    pendingOpen.fd = -1;
    pendingOpen.folder = -1;
    return fd;
}

}  // namespace

int HostTakePendingOpen(const HostEntry& entry) {
    if (pendingOpen.fd < 0) return -1;
    if (entry.folder != pendingOpen.folder || strcmp(entry.name, pendingOpen.host) != 0) {
        DropPendingOpen();
        return -1;
    }
    return HandOver();
}

int HostTakeMatchedOpen(const char* name) {
    if (pendingOpen.fd < 0) return -1;
    int folder = HostCurrentFolder();
    if (folder < 0 || folder != pendingOpen.folder || strcmp(name, pendingOpen.upper) != 0) return -1;
    return HandOver();
}

void HostFolderChanged(int folder) {
    if (pendingOpen.fd >= 0 && pendingOpen.folder == folder) DropPendingOpen();
}

namespace {

const int SearchSlots = 8;
const uint8_t SearchMagic = 0xA5;
const int NoMoreFiles = SearchNoMoreFiles;
const int PathNotFound = 3;

// Whether a lookup of a name in the search's folder tells its spelling
// apart from the other spellings: known once one lookup has found a name's
// upper-case spelling.
enum Lookups { LookupsUntold, LookupsExact, LookupsFoldCase };

struct SearchSlot {
    DIR* listing;     // the folder's entries, read on as matches are asked for
    int held;         // the held folder searched, or -1 (a folder reached by a path)
    uint32_t generation;
    NameSet passed;   // the DOS names passed whose spelling is not upper case
    Lookups lookups;
    // The latest match.
    char host[13];
    bool known;       // its status is in `info`
    struct stat info;
};

SearchSlot& Search(int slot) {
    static SearchSlot searches[SearchSlots];
    return searches[slot];
}
uint32_t nextGeneration = 1;
int nextSearchSlot = 0;

// A second listing of a search's folder, read to its end only to tell
// whether a lookup folds case; held outside the call for the same reason
// as the folder maps' (a terminate answer inside readdir).
DIR* twinListing = nullptr;

void CloseTwinListing() {
    DIR* left = twinListing;
    twinListing = nullptr;
    if (left != nullptr) SysClosedir(left);
}

void EndSearch(int slot) {
    SearchSlot& search = Search(slot);
    DIR* listing = search.listing;
    search.listing = nullptr;
    search.generation = 0;
    HostFreeNameSet(&search.passed);
    if (listing != nullptr) {
        // The latest match's descriptor serves no open once its search ends.
        if (pendingOpen.fd >= 0 && pendingOpen.folder == search.held) DropPendingOpen();
        SysClosedir(listing);
    }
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
    if (search.listing == nullptr || search.generation != generation) return nullptr;
    return &search;
}

// Another spelling of the name than `host` and `upper`, to tell a folder
// whose lookups fold case from one that holds both spellings: the name in
// lower case, or (when that is `host`) with its first letter raised.  False
// for a name with fewer than two letters, which has no third spelling.
bool ThirdSpelling(const char* host, const char* upper, char (&out)[13]) {
    size_t length = strlen(upper);
    for (size_t i = 0; i <= length; ++i) {
        char c = upper[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (strcmp(out, host) == 0) {
        for (size_t i = 0; i < length; ++i) {
            if (out[i] >= 'a' && out[i] <= 'z') {
                out[i] = static_cast<char>(out[i] - 'a' + 'A');
                break;
            }
        }
    }
    return strcmp(out, host) != 0 && strcmp(out, upper) != 0;
}

// Whether the folder's listing holds `name` spelt exactly so.
bool ListingHolds(int folder, const char* name) {
    CloseTwinListing();
    twinListing = SysOpendir(folder);
    if (twinListing == nullptr) return false;
    bool holds = false;
    while (struct dirent* entry = SysReaddir(twinListing)) {
        if (strcmp(entry->d_name, name) == 0) {
            holds = true;
            break;
        }
    }
    CloseTwinListing();
    return holds;
}

// Whether the upper-case spelling of `host` exists in the search's folder
// (it takes the name's place wherever it lies).  One lookup; the first time
// one finds something, whether it found the name itself (a folder whose
// lookups fold case) is told too, by a lookup of a third spelling or, where
// that cannot tell, by one read of the folder.
bool UpperSpellingExists(SearchSlot* search, int folder, const char* host, const char* upper) {
    if (search->lookups == LookupsFoldCase) return false;
    struct stat info;
    if (SysLstat(folder, upper, &info) != 0) return false;
    if (search->lookups == LookupsExact) return true;
    char third[13];
    if (ThirdSpelling(host, upper, third) && SysLstat(folder, third, &info) != 0 && errno == ENOENT) {
        search->lookups = LookupsExact;
        return true;
    }
    bool exists = ListingHolds(folder, upper);
    search->lookups = exists ? LookupsExact : LookupsFoldCase;
    return exists;
}

int searchFailuresTold = 0;

void TellUnreadable(int folder, int error) {
    HostText name;
    HostNameOfDescriptor(folder, nullptr, &name);
    HostTellFailure(name.Text(), HostErrorText(error));
    ++searchFailuresTold;
}

}  // namespace

int HostSearchFailuresTold() { return searchFailuresTold; }

bool HostMatchDetails(const MatchRecord& record, MatchDetails* details) {
    SearchSlot* search = RecordSearch(&record);
    if (search == nullptr) return false;
    struct stat& info = search->info;
    if (!search->known) {
        bool read = pendingOpen.fd >= 0 && pendingOpen.folder == search->held &&
                            strcmp(pendingOpen.host, search->host) == 0
                        ? SysFstat(pendingOpen.fd, &info) == 0
                        : SysStat(dirfd(search->listing), search->host, &info) == 0;
        if (!read) return false;
        search->known = true;
    }
    if (S_ISDIR(info.st_mode)) details->attribute = AttributeDirectory;
    else details->attribute = AttributeArchive | (HostIsReadOnly(info) ? AttributeReadOnly : 0);
    details->size = info.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
    details->stamp = HostPackStamp(info.st_mtime);
    return true;
}

void HostResetSearches() {
    for (int slot = 0; slot < SearchSlots; ++slot) EndSearch(slot);
    DropPendingOpen();
    CloseTwinListing();
}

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
    // Each search reads its folder afresh, and so does the next lookup
    // there.
    NameMap** heldMap = HostHeldFolderMap(held);
    if (heldMap != nullptr) HostDropFolderMap(heldMap);
    DIR* listing = SysOpendir(held);
    if (listing == nullptr) {
        // A folder that exists but cannot be read is no folder without
        // matches: why is said, beside the outcome that follows.
        TellUnreadable(held, errno);
        return PathNotFound;
    }

    int slot = nextSearchSlot;
    nextSearchSlot = (nextSearchSlot + 1) % SearchSlots;
    EndSearch(slot);
    SearchSlot& search = Search(slot);
    search.listing = listing;
    search.held = heldMap != nullptr ? held : -1;
    search.generation = nextGeneration++;
    if (nextGeneration == 0) nextGeneration = 1;
    search.passed = HostEmptyNameSet();
    search.lookups = LookupsUntold;
    search.host[0] = 0;
    search.known = false;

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
    // Entries are looked at in the search's own folder (its listing's):
    // whatever happens to the folder's path meanwhile, the search stays in
    // the folder it began.
    int folder = dirfd(search.listing);

    for (;;) {
        struct dirent* listed = SysReaddir(search.listing);
        if (listed == nullptr) {
            // The end of the folder, or it cannot be read on: a folder that
            // fails midway is no folder without more matches, and why is
            // said beside the outcome that follows.
            if (errno != 0) {
                TellUnreadable(folder, errno);
                EndSearch(slot);
                return PathNotFound;
            }
            break;
        }
        char upper[13];
        if (!HostUpperShortName(listed->d_name, upper) || !HostPatternMatches(fields, upper)) continue;
        unsigned char type = listed->d_type;
        bool upperSpelt = strcmp(listed->d_name, upper) == 0;
        char host[13];
        memcpy(host, listed->d_name, strlen(upper) + 1);
        // A spelling in another case is seen only as the first of its name,
        // whatever kind of entry the earlier one was.
        if (!upperSpelt) {
            if (HostNameSetHas(search.passed, upper)) continue;
            if (!HostNameSetAdd(&search.passed, upper)) {
                TellUnreadable(folder, ENOMEM);
                EndSearch(slot);
                return PathNotFound;
            }
        }
        if (type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) continue;
        if (type == DT_DIR && (wanted & AttributeDirectory) == 0) continue;
        if (!upperSpelt && UpperSpellingExists(&search, folder, host, upper)) continue;

        // A plain file of its own in a held folder is opened for the open
        // that follows (elsewhere no open takes it over); any other entry but
        // a directory, or one that cannot be opened, has its status read by
        // name, through a link.
        bool known = false;
        int fd = -1;
        if (type == DT_REG && search.held >= 0) {
            fd = SysOpen(folder, host, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0);
        }
        if (fd < 0 && type != DT_DIR && (type != DT_REG || search.held >= 0)) {
            if (SysStat(folder, host, &search.info) != 0) continue;
            known = true;
            type = S_ISREG(search.info.st_mode) ? DT_REG : S_ISDIR(search.info.st_mode) ? DT_DIR : DT_UNKNOWN;
            if (type == DT_UNKNOWN || (type == DT_DIR && (wanted & AttributeDirectory) == 0)) continue;
        }
        // A DOS name always fits the record.
        memset(record->name, 0, sizeof record->name);
        memcpy(record->name, upper, strlen(upper) + 1);
        memcpy(search.host, host, sizeof host);
        search.known = known;
        if (fd >= 0) {
            pendingOpen.fd = fd;
            pendingOpen.folder = search.held;
            memcpy(pendingOpen.host, host, sizeof host);
            memcpy(pendingOpen.upper, upper, sizeof upper);
        }
        // The rest of the record is worked out when asked for
        // (HostMatchDetails): a scan never reads it.
        record->attribute = type == DT_DIR ? AttributeDirectory : 0;
        record->time = 0;
        record->date = 0;
        record->size = 0;
        return 0;
    }
    EndSearch(slot);
    return NoMoreFiles;
}
