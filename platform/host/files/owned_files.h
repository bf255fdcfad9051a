// The ledger of the files this run made: the ones CreateWriteHandle and
// CreateNewHandle made or cut and have not closed yet, the last file
// CreateNewHandle made (the only file treated as the copy's own under its
// name), and the copy's temporary file that MarkTemporaryFile names.  An
// end by a signal or a terminate answer removes what the ledger holds, and
// only while each entry is still that very file.
#ifndef TOVREN_PLATFORM_HOST_FILES_OWNED_FILES_H
#define TOVREN_PLATFORM_HOST_FILES_OWNED_FILES_H

#include <sys/stat.h>

struct HostEntry;

// The file just made or cut under `name` in `folder`, with the status
// `info`, recorded as unfinished for the handle in `slot` until
// HostDisownUnfinished: a signal that ends the run removes it.
void HostOwnUnfinished(int slot, int folder, const char* name, const struct stat& info);
void HostDisownUnfinished(int slot);

// CreateNewHandle made the file `info` as `name` in the folder `folderInfo`;
// false when the name does not fit the record (nothing is recorded).
bool HostRecordCreated(const struct stat& folderInfo, const char* name, const struct stat& info);
// Whether `entry` names the file CreateNewHandle made last (its status now
// may differ: HostMayRemove looks at that).
bool HostIsCreatedName(const HostEntry& entry);
// The created file is gone from its name (deleted, renamed, never kept).
void HostForgetCreated();
// Whether the entry, with its status `info` now, may be taken away as DOS
// would (a plain, writable file); the file CreateNewHandle made, read-only
// or not, only while it is still that file.
bool HostMayRemove(const HostEntry& entry, const struct stat& info);

// The temporary file has been put in place: an end removes it no more.
void HostForgetTemporaryFile();

// The handle in `slot`, open on `fd`, is being closed; the stamp last set
// on it is `stamp` (null when none was).  Where it is the copy's temporary
// file, a descriptor of it is kept, so that once the file is in place its
// date can be looked at and the file flushed under its new name.
void HostKeepTemporaryCopy(int slot, int fd, const struct timespec* stamp);
// The temporary file kept at its close, taken by the caller (who closes
// `fd`); false when the file `renamed` (its status before the rename) is
// not that file.  `fd` is -1 when it could not be kept, `error` then says
// why.
struct HostKeptCopy {
    int fd;
    int error;
    bool stamped;
    struct timespec stamp;
};
bool HostTakeKeptCopy(const struct stat& renamed, HostKeptCopy* kept);
// The kept descriptor closed, before the temporary file is removed (a file
// system may only hide a file removed while it is open).  Async-signal-safe.
void HostDropKeptCopy();

// Removes the files this run created and has not closed yet (a copy cut off
// by a signal leaves nothing half-written).  Async-signal-safe.
void HostRemoveUnfinishedFiles();

#endif
