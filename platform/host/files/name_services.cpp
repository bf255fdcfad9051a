// What DOS does to a file by its name rather than through a handle: its
// attributes (43h), deleting it (41h) and putting one file in another's
// place (56h, done here as one rename over the target, then the copy
// flushed under its new name and the folder flushed).  Only a plain,
// writable file of the user's is taken away; the file the copy created,
// whatever its mode, only while its entry is still that file
// (owned_files.cpp).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "platform/host/files/drives.h"
#include "platform/host/files/folder_maps.h"
#include "platform/host/files/handles.h"
#include "platform/host/files/owned_files.h"
#include "platform/host/quoted_names.h"
#include "platform/host/reasons.h"
#include "platform/host/syscalls.h"
#include "platform/services.h"

namespace {

// Says on standard error that `entry` is in place but `what` could not be
// done after the rename, for the reason `error`.
void TellAfterRename(const HostEntry& entry, const char* what, int error) {
    HostText folderName;
    HostNameOfDescriptor(entry.folder, nullptr, &folderName);
    HostText why;
    HostAppendName(&why, entry.name);
    why.Append(" is in place, but ").Append(what).Append(": ").Append(HostErrorText(error));
    HostTellFailure(folderName.Text(), why.Text());
}

// The copy just renamed into place as `entry`, through the descriptor kept
// from its close.  A file system that gives a renamed file the time of the
// rename (FAT through FUSE) has the stamp set again; then the file is
// flushed, so that its entry under the new name reaches the disk with it
// (FAT on Linux writes a file's entry when it writes back the file, not
// when it flushes the folder).  As with the folder, a failure here is said
// and changes nothing about the install.
void FlushRenamedCopy(const HostEntry& entry, const HostKeptCopy& kept) {
    QuietSyscalls quiet;
    if (kept.fd < 0) {
        TellAfterRename(entry, "it could not be flushed to the disk", kept.error);
        return;
    }
    struct stat info;
    int error = 0;
    if (SysFstat(kept.fd, &info) != 0) {
        error = errno;
    } else if (kept.stamped && (info.st_mtim.tv_sec != kept.stamp.tv_sec || info.st_mtim.tv_nsec != kept.stamp.tv_nsec)) {
        // Both times, as the stamp was set: FAT through FUSE keeps no
        // change of the modification time alone.
        struct timespec times[2] = {kept.stamp, kept.stamp};
        if (SysFutimens(kept.fd, times) != 0) error = errno;
    }
    if (error != 0) TellAfterRename(entry, "its date could not be set again", error);
    if (SysFsync(kept.fd) != 0) TellAfterRename(entry, "it could not be flushed to the disk", errno);
    SysClose(kept.fd);
}

// The folder of an entry just renamed into place flushed to the disk, so
// that the new entry is there as well as the file's data.  By then the
// file is in place and whole: a folder that cannot be flushed (a failing
// disk, a file system that keeps no such order) changes nothing about
// that, so it is said on standard error, and raises no disk-error dialog,
// whose retry or terminate could not undo what has been done.
void FlushFolderOf(const HostEntry& entry) {
    QuietSyscalls quiet;
    int error = 0;
    int folder = SysOpenFolder(entry.folder, ".", O_RDONLY);
    if (folder < 0) {
        error = errno;
    } else {
        if (SysFsync(folder) != 0) error = errno;
        SysClose(folder);
    }
    if (error != 0) TellAfterRename(entry, "the folder could not be flushed to the disk", error);
}

}  // namespace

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
    return AttributeArchive | (HostIsReadOnly(info) ? AttributeReadOnly : 0);
}

int DeleteFile(const char* name) {
    HostEntry entry;
    struct stat info;
    if (!HostLocateEntry(name, FirstFolder, &entry) || SysLstat(entry.folder, entry.name, &info) != 0)
        return -1;
    if (!HostMayRemove(entry, info)) {
        errno = EACCES;
        return -1;
    }
    // The record of a file this run made goes only once the file has: a
    // delete that fails leaves it the run's own to remove.
    bool created = HostIsCreatedName(entry);
    if (created) HostDropKeptCopy();
    if (SysUnlink(entry.folder, entry.name) != 0) return -1;
    if (created) HostForgetCreated();
    HostForgetEntry(entry.folder, entry.name);
    return 0;
}

// One rename over the target, then the renamed file (where it is the
// copy's temporary file) and its folder flushed, so that the new entry is
// on the disk as well as the file's data: a link in the target's place is
// replaced as a link, never written through.
int ReplaceFile(const char* from, const char* to) {
    HostEntry source;
    HostEntry target;
    struct stat renamed;
    struct stat info;
    if (!HostLocateEntry(from, FirstFolder, &source) || SysLstat(source.folder, source.name, &renamed) != 0)
        return -1;
    if (!HostMayRemove(source, renamed)) {
        errno = EACCES;
        return -1;
    }
    if (!HostLocateEntry(to, SecondFolder, &target)) return -1;
    if (SysLstat(target.folder, target.name, &info) == 0 &&
        (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && HostIsReadOnly(info)))) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EACCES;
        return -1;
    }
    if (SysRename(source.folder, source.name, target.folder, target.name) != 0) return -1;
    HostForgetEntry(source.folder, source.name);
    HostNoteEntry(target.folder, target.name, DT_REG);
    if (HostIsCreatedName(source)) HostForgetCreated();
    HostForgetTemporaryFile();
    HostKeptCopy kept;
    if (HostTakeKeptCopy(renamed, &kept)) FlushRenamedCopy(target, kept);
    FlushFolderOf(target);
    return 0;
}

