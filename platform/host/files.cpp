// Files as DOS sees them on the host: the handle table, text-mode read
// streams, directory searches, attributes, stamps, deleting and replacing.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/drives.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"
#include "platform/host/syscalls.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

// ------------------------------------------------------------- handles

const int FirstHandle = 5;  // 0-4 are DOS's standard devices
const int HandleSlots = 32;

struct HandleSlot {
    bool used;
    int fd;
};
HandleSlot handles[HandleSlots];

// Writes to a file made new for a copy are gathered into a buffer of
// GatherSize bytes that lines up with the file's offsets, and go to the
// host in whole, aligned pieces, which the page cache takes at its own pace.
// The buffer goes out on a write of length 0, before a stamp is set or the
// file flushed to disk, before anything else looks at the file, and at its
// close; a full disk shows there as a short write, a failed stamp, flush or
// close.
const uint32_t GatherSize = 1u << 20;
int SlotOf(FileHandle handle);

struct Gather {
    bool on;
    bool broken;      // a write to the host failed: nothing more goes out
    uint8_t* buffer;  // taken on the first write
    uint64_t base;    // the file offset of buffer[0]; the descriptor is there
    uint32_t length;
};
Gather gathers[HandleSlots];

enum FlushResult { Flushed, FlushedShort, FlushFailed };

FlushResult FlushGather(int slot) {
    Gather& gather = gathers[slot];
    if (!gather.on || gather.length == 0) return gather.broken ? FlushFailed : Flushed;
    if (gather.broken) return FlushFailed;
    uint32_t done = 0;
    while (done < gather.length) {
        ssize_t put = SysWrite(handles[slot].fd, gather.buffer + done, gather.length - done);
        if (put <= 0) {
            gather.broken = true;
            bool full = put == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
            return full ? FlushedShort : FlushFailed;
        }
        done += static_cast<uint32_t>(put);
    }
    gather.base += gather.length;
    gather.length = 0;
    return Flushed;
}

void EndGather(int slot) {
    Gather& gather = gathers[slot];
    free(gather.buffer);
    gather = Gather{};
}

// Flushes the gathered writes of a handle before anything else uses it;
// false when they could not all go out.
bool Flush(FileHandle handle) {
    int slot = SlotOf(handle);
    return slot >= 0 && FlushGather(slot) == Flushed;
}

// A file this run made (or cut), as a signal handler can find it again: a
// folder descriptor of its own, the entry's name and the file's identity,
// so that only that very file is ever removed.  Complete before `active`
// is set.
struct OwnedFile {
    volatile sig_atomic_t active;
    int folder;
    char name[13];
    dev_t device;
    ino_t inode;
};

// The files CreateWriteHandle and CreateNewHandle made or cut and have not
// closed yet, by handle slot.
OwnedFile unfinished[HandleSlots];

void Forget(OwnedFile* file) {
    bool held = file->active;
    file->active = 0;
    if (held) SysClose(file->folder);
}

void Remember(OwnedFile* file, int folder, const char* name, const struct stat& info) {
    Forget(file);
    file->folder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (file->folder < 0) return;  // the file stays: better than a wrong one removed
    strcpy(file->name, name);
    file->device = info.st_dev;
    file->inode = info.st_ino;
    file->active = 1;
}

bool IsFile(const OwnedFile& file, const struct stat& info) {
    return info.st_dev == file.device && info.st_ino == file.inode;
}

// Removes an owned file if its entry is still that file.  Async-signal-safe.
void RemoveOwned(const OwnedFile& file) {
    if (!file.active) return;
    struct stat info;
    if (SysLstat(file.folder, file.name, &info) == 0 && IsFile(file, info))
        SysUnlink(file.folder, file.name);
}

// The last file CreateNewHandle made, with its folder's identity: the only
// file DeleteFile, ReplaceFile and MarkTemporaryFile treat as the copy's
// own under that name.
struct {
    bool valid;
    dev_t folderDevice;
    ino_t folderInode;
    char name[13];
    dev_t device;
    ino_t inode;
} created;

bool SameFolder(int folder, dev_t device, ino_t inode) {
    struct stat info;
    return SysFstat(folder, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

// Whether `entry` names the file CreateNewHandle made; `info` its state now
// (lstat), or the entry is gone.
bool IsCreatedName(const HostEntry& entry) {
    return created.valid && strcmp(entry.name, created.name) == 0 &&
           SameFolder(entry.folder, created.folderDevice, created.folderInode);
}

int SlotOf(FileHandle handle) {
    int slot = handle - FirstHandle;
    if (slot < 0 || slot >= HandleSlots || !handles[slot].used) return -1;
    return slot;
}

int FdOf(FileHandle handle) {
    int slot = SlotOf(handle);
    return slot < 0 ? -1 : handles[slot].fd;
}

// A DOS handle for `fd`, or -1 (and `fd` closed) when the table is full.
FileHandle TakeHandle(int fd) {
    for (int slot = 0; slot < HandleSlots; ++slot) {
        if (!handles[slot].used) {
            handles[slot].used = true;
            handles[slot].fd = fd;
            return static_cast<FileHandle>(FirstHandle + slot);
        }
    }
    SysClose(fd);
    errno = EMFILE;
    return -1;
}

bool IsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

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

// The descriptor the latest match left for `entry`, or -1.
int TakePendingOpen(const HostEntry& entry) {
    if (pendingOpen.fd < 0) return -1;
    const NameMapEntry* matched = PendingEntry(HostFolderNameMap(entry.folder, false));
    if (matched == nullptr || strcmp(entry.name, matched->host) != 0) {
        DropPendingOpen();
        return -1;
    }
    return HandOver();
}

// The same for the match's own name as the match gave it, the way a scan
// opens what it finds: a bare name is an entry of the current directory,
// and while that folder's map is the search's, the name is the matched
// entry there.  -1 (and the descriptor kept) for any other name.
int TakeMatchedOpen(const char* name) {
    if (pendingOpen.fd < 0) return -1;
    const NameMap* map;
    if (HostCurrentFolder(&map) < 0) return -1;
    const NameMapEntry* matched = PendingEntry(map);
    if (matched == nullptr || strcmp(name, matched->upper) != 0) return -1;
    return HandOver();
}

// Opens a DOS file for reading.  O_NONBLOCK keeps a FIFO under a file's
// name from blocking the open; anything but a regular file is refused, and
// on a regular file the flag changes nothing.  With `listed`, an entry the
// folder's listing showed as a regular file of its own (no link) is opened
// without following a link and not looked at again: what could have taken
// its place meanwhile is no device (nobody but root makes those) and no
// link, and a FIFO or directory reads as nothing.
int OpenForReading(const char* name, bool listed = false) {
    int matched = TakeMatchedOpen(name);
    if (matched >= 0) return matched;
    HostEntry entry;
    if (!HostLocateEntry(name, FirstFolder, &entry)) {
        errno = ENOENT;
        return -1;
    }
    // A plain file the search has just opened: what either open below
    // would give.
    int pending = TakePendingOpen(entry);
    if (pending >= 0) return pending;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (listed && entry.type == DT_REG) return SysOpen(entry.folder, entry.name, flags | O_NOFOLLOW, 0);
    int fd = SysOpen(entry.folder, entry.name, flags, 0);
    if (fd < 0) return -1;
    struct stat info;
    if (SysFstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        SysClose(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// ------------------------------------------------------------- streams

const int StreamBufferSize = 512;
const uint8_t CarriageReturn = 0x0D;
const uint8_t EndOfText = 0x1A;

}  // namespace

struct TextStream {
    FileHandle handle;
    bool ended;  // a 1Ah byte was met: nothing more until a seek
    bool atEnd;  // the buffer reaches the end of the file
    uint32_t bufferStart;  // the file offset of buffer[0]; the handle is at bufferStart + length
    int position;
    int length;
    TextStream* next;  // the open streams, for the end of the program
    uint8_t buffer[StreamBufferSize];
};

namespace {

TextStream* openStreams = nullptr;

// The next block of the file into the buffer; false at its end (or on an
// error), which is remembered until a seek.
bool Refill(TextStream* stream) {
    if (stream->atEnd) return false;
    stream->bufferStart += static_cast<uint32_t>(stream->length);
    stream->position = 0;
    stream->length = 0;
    ssize_t got = SysRead(FdOf(stream->handle), stream->buffer, StreamBufferSize);
    if (got <= 0) {
        stream->atEnd = true;
        return false;
    }
    stream->length = static_cast<int>(got);
    if (got < StreamBufferSize) stream->atEnd = true;
    return true;
}

void Unlink(TextStream* stream) {
    for (TextStream** link = &openStreams; *link; link = &(*link)->next) {
        if (*link == stream) {
            *link = stream->next;
            return;
        }
    }
}

// ------------------------------------------------------------ searches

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

}  // namespace

// ------------------------------------------------------------- stamps

namespace {

// The latest time packed, as files written together share one: the local
// time of an instant changes only when the zone is read again, which only
// mktime does here (UnpackStamp), and that forgets it.
struct {
    bool valid;
    time_t when;
    FileStamp stamp;
} lastPacked;

FileStamp PackLocal(time_t when);

// DOS's packed local date and time of a host time, held to the years DOS
// can hold.
FileStamp PackStamp(time_t when) {
    if (lastPacked.valid && lastPacked.when == when) return lastPacked.stamp;
    FileStamp stamp = PackLocal(when);
    lastPacked.valid = true;
    lastPacked.when = when;
    lastPacked.stamp = stamp;
    return stamp;
}

FileStamp PackLocal(time_t when) {
    struct tm local;
    FileStamp stamp = {0, static_cast<uint16_t>((1 << 5) | 1)};
    if (localtime_r(&when, &local) == nullptr) return stamp;
    int year = local.tm_year + 1900;
    if (year < 1980) return stamp;
    if (year > 2107) {
        stamp.time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        stamp.date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return stamp;
    }
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    stamp.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
    stamp.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return stamp;
}

// The instants of the stamps read lately, so that a stamp read from one
// file and set on another gives the same instant even when the local time
// it packs is ambiguous (the hour repeated when daylight-saving time ends).
const int RememberedStamps = 4;
struct {
    FileStamp stamp;
    time_t when;
} rememberedStamps[RememberedStamps];
int nextRemembered = 0;

void RememberStamp(const FileStamp& stamp, time_t when) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr) return;
    // The instant of the packed value: DOS keeps even seconds.
    rememberedStamps[nextRemembered].stamp = stamp;
    rememberedStamps[nextRemembered].when = when - (local.tm_sec > 59 ? 0 : local.tm_sec % 2);
    nextRemembered = (nextRemembered + 1) % RememberedStamps;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) { return a.time == b.time && a.date == b.date; }

time_t UnpackStamp(const FileStamp& stamp) {
    for (int i = 0; i < RememberedStamps; ++i) {
        int at = (nextRemembered + RememberedStamps - 1 - i) % RememberedStamps;
        if (rememberedStamps[at].when != 0 && SameStamp(rememberedStamps[at].stamp, stamp))
            return rememberedStamps[at].when;
    }
    struct tm local;
    memset(&local, 0, sizeof local);
    local.tm_year = (stamp.date >> 9) + 80;
    local.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    local.tm_mday = stamp.date & 0x1F;
    local.tm_hour = stamp.time >> 11;
    local.tm_min = (stamp.time >> 5) & 0x3F;
    local.tm_sec = (stamp.time & 0x1F) * 2;
    local.tm_isdst = -1;
    lastPacked.valid = false;
    time_t when = mktime(&local);
    if (when == static_cast<time_t>(-1)) return when;
    // A local time that occurs twice is taken at its first occurrence.
    time_t earlier = when - 3600;
    FileStamp again = PackStamp(earlier);
    if (SameStamp(again, stamp)) return earlier;
    return when;
}

}  // namespace

// -------------------------------------------------------------- search

void HostResetSearches() {
    for (int slot = 0; slot < SearchSlots; ++slot) EndSearch(slot);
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
    // Each search reads its folder afresh, in one pass; a held folder keeps
    // that read as its map for the lookups that follow.
    NameMap* map = HostRefreshNameMap(held);
    if (map == nullptr) return PathNotFound;
    int folderFd = fcntl(held, F_DUPFD_CLOEXEC, 0);
    if (folderFd < 0) {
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
    const uint8_t* state = record->searchState;
    int slot = state[StateSlot];
    uint32_t generation;
    memcpy(&generation, state + StateGeneration, 4);
    if (state[StateMagic] != SearchMagic || slot >= SearchSlots) return NoMoreFiles;
    SearchSlot& search = Search(slot);
    if (search.map == nullptr || search.generation != generation) return NoMoreFiles;
    NamePattern fields;
    memcpy(fields.fields, state + StatePattern, 11);
    uint8_t wanted = state[StateAttributes];

    // Entries are looked at in the search's own folder: whatever happens to
    // the folder's path meanwhile, the search stays in the folder it began.
    while (search.next < search.map->count) {
        const NameMapEntry& entry = search.map->entries[search.next++];
        if (!entry.live || !entry.seen || !HostPatternMatches(fields, entry.upper)) continue;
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
            attribute = AttributeArchive | (IsReadOnly(info) ? AttributeReadOnly : 0);
        } else if (S_ISDIR(info.st_mode) && (wanted & AttributeDirectory)) {
            attribute = AttributeDirectory;
        } else {
            continue;
        }
        if (fd >= 0) {
            pendingOpen.fd = fd;
            pendingOpen.map = search.map;
            pendingOpen.entry = search.next - 1;
        }
        FileStamp stamp = PackStamp(info.st_mtime);
        record->attribute = attribute;
        record->time = stamp.time;
        record->date = stamp.date;
        record->size = info.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(info.st_size);
        memset(record->name, 0, sizeof record->name);
        memcpy(record->name, upper, strlen(upper));
        return 0;
    }
    EndSearch(slot);
    return NoMoreFiles;
}

// ------------------------------------------------------------- streams

TextStream* OpenReadStream(const char* name) {
    int fd = OpenForReading(name, true);
    if (fd < 0) return nullptr;
    FileHandle handle = TakeHandle(fd);
    if (handle < 0) return nullptr;
    TextStream* stream = static_cast<TextStream*>(malloc(sizeof(TextStream)));
    if (stream == nullptr) {
        CloseFileHandle(handle);
        return nullptr;
    }
    stream->handle = handle;
    stream->ended = false;
    stream->atEnd = false;
    stream->bufferStart = 0;
    stream->position = 0;
    stream->length = 0;
    stream->next = openStreams;
    openStreams = stream;
    return stream;
}

// A seek within the bytes already read moves in the buffer alone: both
// header reads of a driver come from the one read at offset 0.
int SeekStream(TextStream* stream, uint32_t offset) {
    if (stream == nullptr) return -1;
    stream->ended = false;
    uint32_t end = stream->bufferStart + static_cast<uint32_t>(stream->length);
    if (offset >= stream->bufferStart && (offset < end || (stream->atEnd && offset >= end))) {
        uint32_t within = offset < end ? offset - stream->bufferStart : static_cast<uint32_t>(stream->length);
        stream->position = static_cast<int>(within);
        return 0;
    }
    // Nothing read yet: the first read starts at offset 0 anyway and serves
    // a seek into its first block.
    if (stream->length == 0 && !stream->atEnd && stream->bufferStart == 0 && offset < StreamBufferSize) {
        if (!Refill(stream)) return 0;
        stream->position = offset < static_cast<uint32_t>(stream->length) ? static_cast<int>(offset) : stream->length;
        return 0;
    }
    if (SysLseek(FdOf(stream->handle), static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
    stream->bufferStart = offset;
    stream->position = 0;
    stream->length = 0;
    stream->atEnd = false;
    return 0;
}

// Text mode: 0Dh bytes are dropped, a 1Ah byte ends the data for good
// (until a seek).
int ReadStream(TextStream* stream, void* destination, int count) {
    if (stream == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int delivered = 0;
    while (delivered < count && !stream->ended) {
        if (stream->position == stream->length && !Refill(stream)) break;
        uint8_t byte = stream->buffer[stream->position++];
        if (byte == CarriageReturn) continue;
        if (byte == EndOfText) {
            stream->ended = true;
            break;
        }
        out[delivered++] = byte;
    }
    return delivered;
}

void CloseStream(TextStream* stream) {
    if (stream == nullptr) return;
    Unlink(stream);
    CloseFileHandle(stream->handle);
    free(stream);
}

// ------------------------------------------------------------- handles

FileHandle OpenReadHandle(const char* name) {
    int fd = OpenForReading(name);
    if (fd < 0) return -1;
    return TakeHandle(fd);
}

namespace {

// The ending signals held off for as long as the holder lives or until
// Release.
struct EndingSignalsHeld {
    bool held = false;
    sigset_t before;
    void Hold() {
        if (!held) HostHoldEndingSignals(&before);
        held = true;
    }
    void Release() {
        if (held) HostReleaseEndingSignals(&before);
        held = false;
    }
    ~EndingSignalsHeld() { Release(); }
};

// A DOS handle for a file just made or cut in `folder`, remembered as
// unfinished until it is closed.
FileHandle TakeWriteHandle(int fd, const HostEntry& entry, const struct stat& info) {
    FileHandle handle = TakeHandle(fd);
    if (handle < 0) return -1;
    Remember(&unfinished[handle - FirstHandle], entry.folder, entry.name, info);
    return handle;
}

}  // namespace

// 3Ch: a new file, or an existing one cut to length 0.  DOS refuses
// directories and read-only files, and so does the host, root or not.  A
// symbolic link under the name is never followed: a dangling one is
// replaced by the new file, any other is refused.
FileHandle CreateWriteHandle(const char* name) {
    HostEntry entry;
    if (!HostLocateEntry(name, FirstFolder, &entry)) {
        errno = ENOENT;
        return -1;
    }
    struct stat info;
    if (SysLstat(entry.folder, entry.name, &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            if (SysStat(entry.folder, entry.name, &info) == 0 || errno != ENOENT) {
                errno = EACCES;
                return -1;
            }
            if (SysUnlink(entry.folder, entry.name) != 0) return -1;
            HostForgetEntry(entry.folder, entry.name);
        } else if (!S_ISREG(info.st_mode) || IsReadOnly(info)) {
            errno = EACCES;
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    int fd = SysOpen(entry.folder, entry.name,
                     O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    if (SysFstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        SysClose(fd);
        errno = EACCES;
        return -1;
    }
    HostNoteEntry(entry.folder, entry.name, DT_REG);
    return TakeWriteHandle(fd, entry, info);
}

// 5Bh: only a name that no entry of any kind has, in any case, is taken;
// what lies under a taken name is neither opened nor followed.
FileHandle CreateNewHandle(const char* name) {
    HostEntry entry;
    if (!HostLocateEntry(name, FirstFolder, &entry)) {
        errno = ENOENT;
        return -1;
    }
    // From the create to the record below nothing may end the run, or the
    // new file would be left behind: the ending signals wait until it is
    // recorded (or removed again), and no disk-error dialog is raised before
    // that.  A failed create made nothing, so its dialog comes outside the
    // hold.
    EndingSignalsHeld hold;
    int fd;
    for (;;) {
        hold.Hold();
        fd = SysOpenQuiet(entry.folder, entry.name,
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) break;
        int error = errno;
        hold.Release();
        if (error == EEXIST) return NameTaken;
        if (!HostCriticalRetry(error, true)) {
            errno = error;
            return -1;
        }
    }
    struct stat info;
    struct stat folderInfo;
    bool known;
    {
        QuietSyscalls quiet;  // still inside the hold: no dialog yet
        known = SysFstat(fd, &info) == 0 && SysFstat(entry.folder, &folderInfo) == 0;
    }
    if (!known) {
        // The file is this run's own: it goes again.
        SysClose(fd);
        SysUnlink(entry.folder, entry.name);
        return -1;
    }
    HostNoteEntry(entry.folder, entry.name, DT_REG);
    created.valid = true;
    created.folderDevice = folderInfo.st_dev;
    created.folderInode = folderInfo.st_ino;
    strcpy(created.name, entry.name);
    created.device = info.st_dev;
    created.inode = info.st_ino;
    FileHandle handle = TakeWriteHandle(fd, entry, info);
    if (handle >= 0) gathers[handle - FirstHandle].on = true;
    if (handle < 0) {
        created.valid = false;
        SysUnlink(entry.folder, entry.name);
        HostForgetEntry(entry.folder, entry.name);
    }
    return handle;
}

int CloseFileHandle(FileHandle handle) {
    int slot = SlotOf(handle);
    if (slot < 0) return -1;
    bool flushed = FlushGather(slot) == Flushed;
    EndGather(slot);
    Forget(&unfinished[slot]);
    handles[slot].used = false;
    return SysClose(handles[slot].fd) == 0 && flushed ? 0 : -1;
}

int32_t ReadHandle(FileHandle handle, FarBlock buffer, uint16_t count) {
    int fd = FdOf(handle);
    if (fd < 0 || !Flush(handle)) return -1;
    ssize_t got = SysRead(fd, buffer, count);
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

// 40h: a full disk shows as fewer bytes written, other errors as -1; a
// count of 0 sets the end of the file at the current position.
int32_t WriteHandle(FileHandle handle, FarBlock buffer, uint16_t count) {
    int fd = FdOf(handle);
    if (fd < 0) return -1;
    Gather& gather = gathers[handle - FirstHandle];
    if (gather.on && gather.buffer == nullptr && count > 0) {
        gather.buffer = static_cast<uint8_t*>(malloc(GatherSize));
        if (gather.buffer == nullptr) {
            // No room for the buffer: the writes go straight out.
            if (FlushGather(handle - FirstHandle) != Flushed) return -1;
            gather.on = false;
        }
    }
    if (gather.on) {
        int slot = handle - FirstHandle;
        if (count == 0) {
            FlushResult flushed = FlushGather(slot);
            if (flushed != Flushed) return -1;
            return SysFtruncate(fd, static_cast<off_t>(gather.base)) == 0 ? 0 : -1;
        }
        uint32_t taken = 0;
        while (taken < count) {
            if (gather.broken) return -1;
            uint32_t room = GatherSize - static_cast<uint32_t>(gather.base % GatherSize) - gather.length;
            uint32_t piece = count - taken < room ? count - taken : room;
            memcpy(gather.buffer + gather.length, buffer + taken, piece);
            gather.length += piece;
            taken += piece;
            if (piece == room) {
                FlushResult flushed = FlushGather(slot);
                if (flushed == FlushedShort) return 0;  // fewer than asked: the disk is full
                if (flushed == FlushFailed) return -1;
            }
        }
        return count;
    }
    if (count == 0) {
        off_t here = SysLseek(fd, 0, SEEK_CUR);
        if (here < 0 || SysFtruncate(fd, here) != 0) return -1;
        return 0;
    }
    int32_t written = 0;
    while (written < count) {
        ssize_t put = SysWrite(fd, buffer + written, static_cast<size_t>(count - written));
        if (put < 0) {
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return written;
            return -1;
        }
        if (put == 0) break;
        written += static_cast<int32_t>(put);
    }
    return written;
}

int GetFileStamp(FileHandle handle, FileStamp* stamp) {
    int fd = FdOf(handle);
    struct stat info;
    if (fd < 0 || !Flush(handle) || SysFstat(fd, &info) != 0) return -1;
    *stamp = PackStamp(info.st_mtime);
    RememberStamp(*stamp, info.st_mtime);
    return 0;
}

// The size and the exact times of the last change: any write, truncation
// or change of times in between shows.
int GetFileVersion(FileHandle handle, FileVersion* version) {
    int fd = FdOf(handle);
    struct stat info;
    if (fd < 0 || !Flush(handle) || SysFstat(fd, &info) != 0) return -1;
    uint64_t size = static_cast<uint64_t>(info.st_size);
    version->size = static_cast<uint32_t>(size);
    version->sizeHigh = static_cast<uint32_t>(size >> 32);
    version->marks[0] = static_cast<uint32_t>(info.st_mtim.tv_sec);
    version->marks[1] = static_cast<uint32_t>(info.st_mtim.tv_nsec);
    version->marks[2] = static_cast<uint32_t>(info.st_ctim.tv_sec);
    version->marks[3] = static_cast<uint32_t>(info.st_ctim.tv_nsec);
    return 0;
}

int SetFileStamp(FileHandle handle, const FileStamp* stamp) {
    int fd = FdOf(handle);
    if (fd < 0 || !Flush(handle)) return -1;
    time_t when = UnpackStamp(*stamp);
    if (when == static_cast<time_t>(-1)) return -1;
    struct timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return SysFutimens(fd, times) == 0 ? 0 : -1;
}

// ------------------------------------------------- attributes and names

int GetFileAttributes(const char* name) {
    struct stat info;
    HostEntry entry;
    if (HostLocateEntry(name, FirstFolder, &entry)) {
        if (SysStat(entry.folder, entry.name, &info) != 0) return -1;
    } else {
        DosLocation location;
        if (!HostResolve(name, PathOfDirectory, &location)) return -1;
        int folder = HostOpenFolder(location, PathOfDirectory, FirstFolder);
        if (folder < 0 || SysStat(folder, "", &info, AT_EMPTY_PATH) != 0) return -1;
    }
    if (S_ISDIR(info.st_mode)) return AttributeDirectory;
    if (!S_ISREG(info.st_mode)) return -1;
    return AttributeArchive | (IsReadOnly(info) ? AttributeReadOnly : 0);
}

namespace {

// The temporary file of a copy in progress, so that an end by a signal or
// a terminate answer removes it.
OwnedFile temporaryFile = {0, -1, {0}, 0, 0};

// Whether the entry may be taken away as DOS would (a plain, writable
// file); the file CreateNewHandle made only while it is still that file.
bool MayRemove(const HostEntry& entry, const struct stat& info) {
    if (!S_ISREG(info.st_mode) || IsReadOnly(info)) return false;
    if (IsCreatedName(entry)) return info.st_dev == created.device && info.st_ino == created.inode;
    return true;
}

}  // namespace

int DeleteFile(const char* name) {
    HostEntry entry;
    struct stat info;
    if (!HostLocateEntry(name, FirstFolder, &entry) || SysLstat(entry.folder, entry.name, &info) != 0)
        return -1;
    if (!MayRemove(entry, info)) return -1;
    if (IsCreatedName(entry)) created.valid = false;
    if (SysUnlink(entry.folder, entry.name) != 0) return -1;
    HostForgetEntry(entry.folder, entry.name);
    return 0;
}

// One rename over the target, then the folder flushed, so that the new
// entry is on the disk as well as the file's data: a link in the target's
// place is replaced as a link, never written through.
int ReplaceFile(const char* from, const char* to) {
    HostEntry source;
    HostEntry target;
    struct stat info;
    if (!HostLocateEntry(from, FirstFolder, &source) || SysLstat(source.folder, source.name, &info) != 0 ||
        !MayRemove(source, info))
        return -1;
    if (!HostLocateEntry(to, SecondFolder, &target)) return -1;
    if (SysLstat(target.folder, target.name, &info) == 0 &&
        (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && IsReadOnly(info))))
        return -1;
    if (SysRename(source.folder, source.name, target.folder, target.name) != 0) return -1;
    HostForgetEntry(source.folder, source.name);
    HostNoteEntry(target.folder, target.name, DT_REG);
    if (IsCreatedName(source)) created.valid = false;
    Forget(&temporaryFile);
    // The new entry is in place and whole from here on; a folder that cannot
    // be flushed (a file system that keeps no such order) leaves it so.
    int folder = SysOpenFolder(target.folder, ".", O_RDONLY);
    if (folder >= 0) {
        SysFsync(folder);
        SysClose(folder);
    }
    return 0;
}

// 68h: the file's data and its stamp on the disk.
int CommitFile(FileHandle handle) {
    int fd = FdOf(handle);
    if (fd < 0 || !Flush(handle)) return -1;
    return SysFsync(fd) == 0 ? 0 : -1;
}

// ------------------------------------------------------ the program's end

void HostCloseAllFiles() {
    while (openStreams) {
        TextStream* stream = openStreams;
        openStreams = stream->next;
        free(stream);
    }
    for (int slot = 0; slot < HandleSlots; ++slot) {
        Forget(&unfinished[slot]);
        EndGather(slot);  // what was not written by now is not kept
        if (handles[slot].used) SysClose(handles[slot].fd);
        handles[slot].used = false;
    }
    HostResetSearches();
    HostReleaseFolders();
}

// Only the file CreateNewHandle made is marked, while it is still that
// file: a name that is somebody else's is never removed.
void MarkTemporaryFile(const char* name) {
    Forget(&temporaryFile);
    if (name == nullptr) return;
    HostEntry entry;
    struct stat info;
    if (!HostLocateEntry(name, FirstFolder, &entry) || !IsCreatedName(entry) ||
        SysLstat(entry.folder, entry.name, &info) != 0 || info.st_dev != created.device ||
        info.st_ino != created.inode)
        return;
    Remember(&temporaryFile, entry.folder, entry.name, info);
}

void HostRemoveUnfinishedFiles() {
    QuietSyscalls quiet;  // a signal handler's work: no dialog
    RemoveOwned(temporaryFile);
    for (int slot = 0; slot < HandleSlots; ++slot) RemoveOwned(unfinished[slot]);
}
