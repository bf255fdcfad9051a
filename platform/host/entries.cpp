// What DOS does to a file by its name rather than through a handle: its
// attributes (43h), deleting it (41h) and putting one file in another's
// place (56h, done here as one rename over the target).  Only a plain,
// writable file is taken away, and the file the copy created only while its
// entry is still that file (owned_files.cpp).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/drives.h"
#include "platform/host/folder_maps.h"
#include "platform/host/handles.h"
#include "platform/host/owned_files.h"
#include "platform/host/syscalls.h"
#include "platform/services.h"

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
    if (!HostMayRemove(entry, info)) return -1;
    if (HostIsCreatedName(entry)) HostForgetCreated();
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
        !HostMayRemove(source, info))
        return -1;
    if (!HostLocateEntry(to, SecondFolder, &target)) return -1;
    if (SysLstat(target.folder, target.name, &info) == 0 &&
        (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && HostIsReadOnly(info))))
        return -1;
    if (SysRename(source.folder, source.name, target.folder, target.name) != 0) return -1;
    HostForgetEntry(source.folder, source.name);
    HostNoteEntry(target.folder, target.name, DT_REG);
    if (HostIsCreatedName(source)) HostForgetCreated();
    HostForgetTemporaryFile();
    // The new entry is in place and whole from here on; a folder that cannot
    // be flushed (a file system that keeps no such order) leaves it so.
    int folder = SysOpenFolder(target.folder, ".", O_RDONLY);
    if (folder >= 0) {
        SysFsync(folder);
        SysClose(folder);
    }
    return 0;
}

