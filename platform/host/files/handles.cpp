// DOS file handles on the host: the handle table over host descriptors, the
// opens (for reading, 3Ch's create or cut, 5Bh's create-new), reading,
// writing with the copy's writes gathered into large aligned pieces, the
// file's stamp and version, the commit to disk, and the close of every
// handle at the end of the program.  The files that a create makes are
// entered in the run's ledger (owned_files.cpp) until they are closed.
#include "platform/host/files/handles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files/date_stamps.h"
#include "platform/host/files/drives.h"
#include "platform/host/files/folder_maps.h"
#include "platform/host/files/owned_files.h"
#include "platform/host/files/search.h"
#include "platform/host/files/streams.h"
#include "platform/host/signals.h"
#include "platform/host/syscalls.h"
#include "platform/host/write_all.h"
#include "platform/services.h"

namespace {

struct HandleSlot {
    bool used;
    int fd;
    bool stamped;  // SetFileStamp gave it `stamp`
    struct timespec stamp;
};
HandleSlot handles[HandleSlots];

int SlotOf(FileHandle handle) {
    int slot = handle - FirstHandle;
    if (slot < 0 || slot >= HandleSlots || !handles[slot].used) return -1;
    return slot;
}

// Writes to a file made new for a copy are gathered into a buffer of
// GatherSize bytes that lines up with the file's offsets, and go to the
// host in whole, aligned pieces, which the page cache takes at its own pace.
// The buffer goes out on a write of length 0, before a stamp is set or the
// file flushed to disk, before anything else looks at the file, and at its
// close; a full disk shows there as a short write, a failed stamp, flush or
// close.
const uint32_t GatherSize = 1u << 20;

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
    if (HostWriteAll(SysWrite, handles[slot].fd, gather.buffer, gather.length) < gather.length) {
        if (errno == 0) errno = ENOSPC;  // nothing taken: no room left
        gather.broken = true;
        bool full = errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
        return full ? FlushedShort : FlushFailed;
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

}  // namespace

bool HostFlushGathered(FileHandle handle) { return Flush(handle); }

void HostGatheredMovedTo(FileHandle handle, uint64_t offset) {
    int slot = SlotOf(handle);
    if (slot >= 0 && gathers[slot].length == 0) gathers[slot].base = offset;
}

int HostHandleFd(FileHandle handle) {
    int slot = SlotOf(handle);
    return slot < 0 ? -1 : handles[slot].fd;
}

FileHandle HostTakeHandle(int fd) {
    for (int slot = 0; slot < HandleSlots; ++slot) {
        if (!handles[slot].used) {
            handles[slot] = HandleSlot{};
            handles[slot].used = true;
            handles[slot].fd = fd;
            return static_cast<FileHandle>(FirstHandle + slot);
        }
    }
    SysClose(fd);
    errno = EMFILE;
    return -1;
}

// Opens a DOS file for reading.  O_NONBLOCK keeps a FIFO under a file's
// name from blocking the open; anything but a regular file is refused, and
// on a regular file the flag changes nothing.  With `listed`, an entry the
// folder's listing showed as a regular file of its own (no link) is opened
// without following a link and not looked at again, nor is the descriptor
// a search opened it as: what could have taken its place meanwhile is no
// device (nobody but root makes those) and no link, and a stream, which
// reads at given offsets, reads nothing from a FIFO or a directory.
int HostOpenForReading(const char* name, bool listed) {
    int fd = HostTakeMatchedOpen(name);
    if (fd < 0) {
        HostEntry entry;
        if (!HostLocateEntry(name, FirstFolder, &entry)) {
            errno = ENOENT;
            return -1;
        }
        // A plain file the search has just opened: what either open below
        // would give.
        fd = HostTakePendingOpen(entry);
        if (fd < 0) {
            const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
            if (listed && entry.type == DT_REG) return SysOpen(entry.folder, entry.name, flags | O_NOFOLLOW, 0);
            fd = SysOpen(entry.folder, entry.name, flags, 0);
            if (fd < 0) return -1;
            listed = false;  // through a link, or of a kind not known: looked at
        }
    }
    if (listed) return fd;
    struct stat info;
    if (SysFstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        SysClose(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

FileHandle OpenReadHandle(const char* name) {
    int fd = HostOpenForReading(name, false);
    if (fd < 0) return -1;
    return HostTakeHandle(fd);
}

namespace {

// A DOS handle for a file just made or cut in `folder`, remembered as
// unfinished until it is closed.
FileHandle TakeWriteHandle(int fd, const HostEntry& entry, const struct stat& info) {
    FileHandle handle = HostTakeHandle(fd);
    if (handle < 0) return -1;
    HostOwnUnfinished(handle - FirstHandle, entry.folder, entry.name, info);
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
        } else if (!S_ISREG(info.st_mode) || HostIsReadOnly(info)) {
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
// what lies under a taken name is neither opened nor followed.  The file
// gets the owner's read and write whatever the umask leaves: a file this
// run makes is always its own to write, finish and remove.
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
    SignalHold hold(EndingSignalsHeld, false);
    int fd;
    for (;;) {
        hold.Hold();
        fd = SysOpenQuiet(entry.folder, entry.name,
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) break;
        int error = errno;
        hold.Release();
        if (error == EEXIST) return NameTaken;
        if (!HostCriticalRetry(error, true, entry.folder, entry.name)) {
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
    // Made with 0666 so that the umask, or the folder's default access
    // list, decides the rest as for any new file; the owner's part is
    // Setup's.  A file system that keeps no modes leaves it as it is.
    if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
        SysFchmod(fd, (info.st_mode & 07777) | S_IRUSR | S_IWUSR);
    HostNoteEntry(entry.folder, entry.name, DT_REG);
    FileHandle handle = -1;
    if (HostRecordCreated(folderInfo, entry.name, info)) handle = TakeWriteHandle(fd, entry, info);
    else SysClose(fd);
    if (handle >= 0) gathers[handle - FirstHandle].on = true;
    if (handle < 0) {
        HostForgetCreated();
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
    HostKeepTemporaryCopy(slot, handles[slot].fd, handles[slot].stamped ? &handles[slot].stamp : nullptr);
    HostDisownUnfinished(slot);
    handles[slot].used = false;
    return SysClose(handles[slot].fd) == 0 && flushed ? 0 : -1;
}

int32_t ReadHandle(FileHandle handle, FarBlock buffer, uint16_t count) {
    int fd = HostHandleFd(handle);
    if (fd < 0 || !Flush(handle)) return -1;
    ssize_t got = SysRead(fd, buffer, count);
    return got < 0 ? -1 : static_cast<int32_t>(got);
}

// 40h: a full disk shows as fewer bytes written, other errors as -1; a
// count of 0 sets the end of the file at the current position.  Where the
// end is there already nothing is asked of the host: setting it again
// would change nothing, and a file system may refuse the call (FAT through
// FUSE does).
int32_t WriteHandle(FileHandle handle, FarBlock buffer, uint16_t count) {
    int fd = HostHandleFd(handle);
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
            // The gathered writes are the only ones the file made new has
            // had, from its start on: its end is where they end.
            return FlushGather(slot) == Flushed ? 0 : -1;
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
        struct stat info;
        if (here < 0 || SysFstat(fd, &info) != 0) return -1;
        if (info.st_size == here) return 0;
        return SysFtruncate(fd, here) == 0 ? 0 : -1;
    }
    size_t written = HostWriteAll(SysWrite, fd, buffer, count);
    // Fewer than asked, with no other failure: the disk is full.
    if (written < count && errno != 0 && errno != ENOSPC && errno != EFBIG && errno != EDQUOT) return -1;
    return static_cast<int32_t>(written);
}

int GetFileStamp(FileHandle handle, FileStamp* stamp) {
    int fd = HostHandleFd(handle);
    struct stat info;
    if (fd < 0 || !Flush(handle) || SysFstat(fd, &info) != 0) return -1;
    *stamp = HostPackStamp(info.st_mtime);
    HostRememberStamp(*stamp, info.st_mtime);
    return 0;
}

// The size and the exact times of the last change: any write, truncation
// or change of times in between shows.
int GetFileVersion(FileHandle handle, FileVersion* version) {
    int fd = HostHandleFd(handle);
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
    int fd = HostHandleFd(handle);
    if (fd < 0 || !Flush(handle)) return -1;
    time_t when = HostUnpackStamp(*stamp);
    if (when == static_cast<time_t>(-1)) return -1;
    struct timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (SysFutimens(fd, times) != 0) return -1;
    int slot = SlotOf(handle);
    handles[slot].stamped = true;
    handles[slot].stamp = times[1];
    return 0;
}

// 68h: the file's data and its stamp on the disk.
int CommitFile(FileHandle handle) {
    int fd = HostHandleFd(handle);
    if (fd < 0 || !Flush(handle)) return -1;
    return SysFsync(fd) == 0 ? 0 : -1;
}

void HostCloseAllFiles() {
    HostDropAllStreams();
    HostDropKeptCopy();
    for (int slot = 0; slot < HandleSlots; ++slot) {
        HostDisownUnfinished(slot);
        EndGather(slot);  // what was not written by now is not kept
        if (handles[slot].used) SysClose(handles[slot].fd);
        handles[slot].used = false;
    }
    HostResetSearches();
    HostReleaseFolders();
}

