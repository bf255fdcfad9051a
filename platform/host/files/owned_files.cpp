// The ledger of the files this run made, kept so that whatever ends the run
// (a signal, a terminate answer in the disk-error dialog) removes the copy's
// half-written or temporary file, and never anybody else's: each entry holds
// a folder descriptor of its own, the entry's name and the file's identity,
// and a file is removed only while its entry is still that very file.  The
// last file CreateNewHandle made is kept here too, as the only file that
// DeleteFile, ReplaceFile and MarkTemporaryFile treat as the copy's own.
#include "platform/host/files/owned_files.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/host/files/bounded_text.h"
#include "platform/host/files/drives.h"
#include "platform/host/files/handles.h"
#include "platform/host/subsystems.h"
#include "platform/host/syscalls.h"
#include "platform/services.h"

namespace {

// A file this run made (or cut), as a signal handler can find it again.
// Complete before `active` is set.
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

// The temporary file of a copy in progress, so that an end by a signal or
// a terminate answer removes it.
OwnedFile temporaryFile = {0, -1, {0}, 0, 0};

void Forget(OwnedFile* file) {
    bool held = file->active;
    file->active = 0;
    if (held) SysClose(file->folder);
}

void Remember(OwnedFile* file, int folder, const char* name, const struct stat& info) {
    Forget(file);
    // Without its own folder or its whole name the file stays: better than
    // a wrong one removed.
    if (!HostCopyText(file->name, name)) return;
    file->folder = SysDupFd(folder);
    if (file->folder < 0) return;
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

// The copy's temporary file as its close left it: a descriptor of its own
// and the stamp set on it, until the file is put in place or removed.
struct {
    volatile sig_atomic_t held;  // a copy is recorded; fd may still be -1
    volatile int fd;
    int error;
    dev_t device;
    ino_t inode;
    bool stamped;
    struct timespec stamp;
} keptCopy = {0, -1, 0, 0, 0, false, {0, 0}};

// The last file CreateNewHandle made, with its folder's identity.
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

}  // namespace

void HostOwnUnfinished(int slot, int folder, const char* name, const struct stat& info) {
    Remember(&unfinished[slot], folder, name, info);
}

void HostDisownUnfinished(int slot) { Forget(&unfinished[slot]); }

bool HostRecordCreated(const struct stat& folderInfo, const char* name, const struct stat& info) {
    created.valid = HostCopyText(created.name, name);
    created.folderDevice = folderInfo.st_dev;
    created.folderInode = folderInfo.st_ino;
    created.device = info.st_dev;
    created.inode = info.st_ino;
    return created.valid;
}

bool HostIsCreatedName(const HostEntry& entry) {
    return created.valid && strcmp(entry.name, created.name) == 0 &&
           SameFolder(entry.folder, created.folderDevice, created.folderInode);
}

void HostForgetCreated() { created.valid = false; }

bool HostMayRemove(const HostEntry& entry, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return false;
    // The file the copy made is the program's own to finish and remove,
    // whatever its mode; the read-only rule is for the user's files.
    if (HostIsCreatedName(entry)) return info.st_dev == created.device && info.st_ino == created.inode;
    return !HostIsReadOnly(info);
}

void HostForgetTemporaryFile() { Forget(&temporaryFile); }

void HostKeepTemporaryCopy(int slot, int fd, const struct timespec* stamp) {
    const OwnedFile& file = unfinished[slot];
    if (!file.active || !temporaryFile.active || file.device != temporaryFile.device ||
        file.inode != temporaryFile.inode)
        return;
    HostDropKeptCopy();
    int kept = SysDupFd(fd);
    keptCopy.error = kept < 0 ? errno : 0;
    keptCopy.device = file.device;
    keptCopy.inode = file.inode;
    keptCopy.stamped = stamp != nullptr;
    if (stamp != nullptr) keptCopy.stamp = *stamp;
    keptCopy.fd = kept;
    keptCopy.held = 1;
}

bool HostTakeKeptCopy(const struct stat& renamed, HostKeptCopy* kept) {
    if (!keptCopy.held || renamed.st_dev != keptCopy.device || renamed.st_ino != keptCopy.inode)
        return false;
    kept->fd = keptCopy.fd;
    kept->error = keptCopy.error;
    kept->stamped = keptCopy.stamped;
    kept->stamp = keptCopy.stamp;
    keptCopy.held = 0;
    keptCopy.fd = -1;
    return true;
}

void HostDropKeptCopy() {
    keptCopy.held = 0;
    int fd = keptCopy.fd;
    keptCopy.fd = -1;
    if (fd >= 0) SysClose(fd);
}

// Only the file CreateNewHandle made is marked, while it is still that
// file: a name that is somebody else's is never removed.
void MarkTemporaryFile(const char* name) {
    Forget(&temporaryFile);
    if (name == nullptr) return;
    HostEntry entry;
    struct stat info;
    if (!HostLocateEntry(name, FirstFolder, &entry) || !HostIsCreatedName(entry) ||
        SysLstat(entry.folder, entry.name, &info) != 0 || info.st_dev != created.device ||
        info.st_ino != created.inode)
        return;
    Remember(&temporaryFile, entry.folder, entry.name, info);
}

void HostRemoveUnfinishedFiles() {
    QuietSyscalls quiet;  // a signal handler's work: no dialog
    HostDropKeptCopy();
    RemoveOwned(temporaryFile);
    for (int slot = 0; slot < HandleSlots; ++slot) RemoveOwned(unfinished[slot]);
}

namespace {

// The files' part of the run-time's clean-up, registered as the process
// starts.
struct RegisterPart {
    RegisterPart() { HostRegisterFilesPart(HostRemoveUnfinishedFiles); }
} registerPart;

}  // namespace
