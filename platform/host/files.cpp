// Files as DOS sees them on the host: the handle table, text-mode read
// streams, directory searches, attributes, stamps, deleting and replacing.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_set>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host/drives.h"
#include "platform/host/internal.h"
#include "platform/host/names.h"
#include "platform/host/syscalls.h"
#include "platform/host/testing.h"

namespace {

// ------------------------------------------------------------- handles

const int FirstHandle = 5;  // 0-4 are DOS's standard devices
const int HandleSlots = 32;

struct HandleSlot {
    bool used;
    int fd;
};
HandleSlot handles[HandleSlots];

// The files CreateWriteHandle made or cut and has not closed yet, by handle
// slot, readable from a signal handler: the path is complete before
// `active` is set.
struct UnfinishedFile {
    volatile sig_atomic_t active;
    char path[PATH_MAX];
};
UnfinishedFile unfinished[HandleSlots];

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

void ClearNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool IsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

// Opens a DOS file for reading.  O_NONBLOCK keeps a FIFO under a file's
// name from blocking the open; anything but a regular file is refused.
int OpenForReading(const char* name) {
    HostPath host;
    if (!HostLocate(name, PathOfFile, &host)) {
        errno = ENOENT;
        return -1;
    }
    int fd = SysOpen(host.text, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) return -1;
    struct stat info;
    if (SysFstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        SysClose(fd);
        errno = EACCES;
        return -1;
    }
    ClearNonBlocking(fd);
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
    int position;
    int length;
    TextStream* next;  // the open streams, for the end of the program
    uint8_t buffer[StreamBufferSize];
};

namespace {

TextStream* openStreams = nullptr;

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

struct SearchSlot {
    DIR* directory;
    HostPath folder;
    uint32_t generation;
    // The DOS names listed so far: two host names that differ only in case
    // are one DOS name, listed once.
    std::unordered_set<std::string> listed;
};

SearchSlot& Search(int slot) {
    static SearchSlot searches[SearchSlots];
    return searches[slot];
}
uint32_t nextGeneration = 1;
int nextSearchSlot = 0;

void EndSearch(int slot) {
    SearchSlot& search = Search(slot);
    if (search.directory) SysClosedir(search.directory);
    search.directory = nullptr;
    search.folder.text[0] = 0;
    search.generation = 0;
    search.listed.clear();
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

// DOS's packed local date and time of a host time, held to the years DOS
// can hold.
FileStamp PackStamp(time_t when) {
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

time_t UnpackStamp(const FileStamp& stamp) {
    struct tm local;
    memset(&local, 0, sizeof local);
    local.tm_year = (stamp.date >> 9) + 80;
    local.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    local.tm_mday = stamp.date & 0x1F;
    local.tm_hour = stamp.time >> 11;
    local.tm_min = (stamp.time >> 5) & 0x3F;
    local.tm_sec = (stamp.time & 0x1F) * 2;
    local.tm_isdst = -1;
    return mktime(&local);
}

}  // namespace

// -------------------------------------------------------------- search

void HostResetSearches() {
    for (int slot = 0; slot < SearchSlots; ++slot) EndSearch(slot);
}

int SearchFirstMatch(const char* pattern, uint8_t attributes, MatchRecord* record) {
    memset(record, 0, sizeof *record);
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
    HostPath host;
    if (!HostResolve(folder, PathOfDirectory, &location) || !HostMapLocation(location, &host))
        return PathNotFound;
    DIR* directory = SysOpendir(host.text);
    if (directory == nullptr) return PathNotFound;

    int slot = nextSearchSlot;
    nextSearchSlot = (nextSearchSlot + 1) % SearchSlots;
    EndSearch(slot);
    SearchSlot& search = Search(slot);
    search.directory = directory;
    search.folder = host;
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
    const uint8_t* state = record->searchState;
    int slot = state[StateSlot];
    uint32_t generation;
    memcpy(&generation, state + StateGeneration, 4);
    if (state[StateMagic] != SearchMagic || slot >= SearchSlots) return NoMoreFiles;
    SearchSlot& search = Search(slot);
    if (search.directory == nullptr || search.generation != generation) return NoMoreFiles;
    NamePattern fields;
    memcpy(fields.fields, state + StatePattern, 11);
    uint8_t wanted = state[StateAttributes];

    while (struct dirent* entry = SysReaddir(search.directory)) {
        const char* name = entry->d_name;
        if (!HostIsShortName(name)) continue;
        char upper[13];
        HostUpperName(name, upper);
        if (!HostPatternMatches(fields, upper)) continue;
        struct stat info;
        HostPath path;
        // Two host names for one DOS name: DOS sees the upper-case one.
        if (strcmp(name, upper) != 0 && HostJoin(search.folder.text, upper, &path) &&
            SysLstat(path.text, &info) == 0)
            continue;
        if (!HostJoin(search.folder.text, name, &path) || SysStat(path.text, &info) != 0) continue;
        uint8_t attribute;
        if (S_ISREG(info.st_mode)) {
            attribute = AttributeArchive | (IsReadOnly(info) ? AttributeReadOnly : 0);
        } else if (S_ISDIR(info.st_mode) && (wanted & AttributeDirectory)) {
            attribute = AttributeDirectory;
        } else {
            continue;
        }
        if (!search.listed.insert(upper).second) continue;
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
    FileHandle handle = OpenReadHandle(name);
    if (handle < 0) return nullptr;
    TextStream* stream = static_cast<TextStream*>(malloc(sizeof(TextStream)));
    if (stream == nullptr) {
        CloseFileHandle(handle);
        return nullptr;
    }
    stream->handle = handle;
    stream->ended = false;
    stream->position = 0;
    stream->length = 0;
    stream->next = openStreams;
    openStreams = stream;
    return stream;
}

int SeekStream(TextStream* stream, uint32_t offset) {
    if (stream == nullptr) return -1;
    if (SysLseek(FdOf(stream->handle), static_cast<off_t>(offset), SEEK_SET) < 0) return -1;
    stream->position = 0;
    stream->length = 0;
    stream->ended = false;
    return 0;
}

// Text mode: 0Dh bytes are dropped, a 1Ah byte ends the data for good
// (until a seek).
int ReadStream(TextStream* stream, void* destination, int count) {
    if (stream == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int delivered = 0;
    while (delivered < count && !stream->ended) {
        if (stream->position == stream->length) {
            ssize_t got = SysRead(FdOf(stream->handle), stream->buffer, StreamBufferSize);
            if (got <= 0) break;
            stream->position = 0;
            stream->length = static_cast<int>(got);
        }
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

// 3Ch: a new file, or an existing one cut to length 0.  DOS refuses
// directories and read-only files, and so does the host, root or not.
FileHandle CreateWriteHandle(const char* name) {
    HostPath host;
    if (!HostLocate(name, PathOfFile, &host)) {
        errno = ENOENT;
        return -1;
    }
    struct stat info;
    if (SysStat(host.text, &info) == 0) {
        if (!S_ISREG(info.st_mode) || IsReadOnly(info)) {
            errno = EACCES;
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    } else if (SysLstat(host.text, &info) == 0 && S_ISLNK(info.st_mode)) {
        // A dangling link is no file for DOS; the new file takes its place
        // rather than appearing wherever the link points.
        if (SysUnlink(host.text) != 0) return -1;
    }
    int fd = SysOpen(host.text, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    if (SysFstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        SysClose(fd);
        errno = EACCES;
        return -1;
    }
    FileHandle handle = TakeHandle(fd);
    if (handle < 0) return -1;
    int slot = handle - FirstHandle;
    static_assert(sizeof unfinished[0].path == sizeof host.text, "room for any host path");
    memcpy(unfinished[slot].path, host.text, sizeof host.text);
    unfinished[slot].active = 1;
    return handle;
}

int CloseFileHandle(FileHandle handle) {
    int slot = SlotOf(handle);
    if (slot < 0) return -1;
    unfinished[slot].active = 0;
    handles[slot].used = false;
    return SysClose(handles[slot].fd) == 0 ? 0 : -1;
}

int32_t ReadHandle(FileHandle handle, FarBlock buffer, uint16_t count) {
    int fd = FdOf(handle);
    if (fd < 0) return -1;
    ssize_t got = SysRead(fd, buffer, count);
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

// 40h: a full disk shows as fewer bytes written, other errors as -1; a
// count of 0 sets the end of the file at the current position.
int32_t WriteHandle(FileHandle handle, FarBlock buffer, uint16_t count) {
    int fd = FdOf(handle);
    if (fd < 0) return -1;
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
    if (fd < 0 || SysFstat(fd, &info) != 0) return -1;
    *stamp = PackStamp(info.st_mtime);
    return 0;
}

int SetFileStamp(FileHandle handle, const FileStamp* stamp) {
    int fd = FdOf(handle);
    if (fd < 0) return -1;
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
    HostPath host;
    if (!HostLocate(name, PathOfFile, &host) && !HostLocate(name, PathOfDirectory, &host)) return -1;
    struct stat info;
    if (SysStat(host.text, &info) != 0) return -1;
    if (S_ISDIR(info.st_mode)) return AttributeDirectory;
    if (!S_ISREG(info.st_mode)) return -1;
    return AttributeArchive | (IsReadOnly(info) ? AttributeReadOnly : 0);
}

int DeleteFile(const char* name) {
    HostPath host;
    struct stat info;
    if (!HostLocate(name, PathOfFile, &host) || SysStat(host.text, &info) != 0) return -1;
    if (!S_ISREG(info.st_mode) || IsReadOnly(info)) return -1;
    return SysUnlink(host.text) == 0 ? 0 : -1;
}

// One rename(2) over the target: a link in the target's place is replaced
// as a link, never written through.
int ReplaceFile(const char* from, const char* to) {
    HostPath source;
    HostPath target;
    struct stat info;
    if (!HostLocate(from, PathOfFile, &source) || SysStat(source.text, &info) != 0 ||
        !S_ISREG(info.st_mode))
        return -1;
    if (!HostLocate(to, PathOfFile, &target)) return -1;
    if (SysStat(target.text, &info) == 0 && (!S_ISREG(info.st_mode) || IsReadOnly(info)))
        return -1;
    return SysRename(source.text, target.text) == 0 ? 0 : -1;
}

// ------------------------------------------------------ the program's end

void HostCloseAllFiles() {
    while (openStreams) {
        TextStream* stream = openStreams;
        openStreams = stream->next;
        free(stream);
    }
    for (int slot = 0; slot < HandleSlots; ++slot) {
        unfinished[slot].active = 0;
        if (handles[slot].used) hostSyscalls.close(handles[slot].fd);
        handles[slot].used = false;
    }
    HostResetSearches();
}

// The temporary file of a copy in progress, as a host path, so that it can
// be removed from a signal handler.
struct {
    char path[sizeof(HostPath{}.text)];
    volatile sig_atomic_t active;
} temporaryFile;

void MarkTemporaryFile(const char* name) {
    temporaryFile.active = 0;
    if (name == nullptr) return;
    HostPath host;
    if (!HostLocate(name, PathOfFile, &host)) return;
    memcpy(temporaryFile.path, host.text, sizeof host.text);
    temporaryFile.active = 1;
}

void HostRemoveUnfinishedFiles() {
    if (temporaryFile.active) hostSyscalls.unlink(temporaryFile.path);
    for (int slot = 0; slot < HandleSlots; ++slot) {
        if (unfinished[slot].active) hostSyscalls.unlink(unfinished[slot].path);
    }
}
