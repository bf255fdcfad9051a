// What a replaced driver keeps: the old file's owner and group, its
// permission bits, its user attributes and its access list go to the copy
// that takes its place, as `cp -p` carries them, while the copy is still
// open and before it is flushed and renamed over the old file.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <stdlib.h>

#include "platform/host/files/drives.h"
#include "platform/host/files/handles.h"
#include "platform/host/syscalls.h"
#include "platform/services.h"

namespace {

// The extended attributes that are the user's to keep: the user.* names,
// and the access list, which the system keeps as system.posix_acl_access.
// security.* and trusted.* belong to the system's policies and to its
// administrator, and stay with the file they were set on.
bool IsUsersAttribute(const char* name) {
    return strncmp(name, "user.", 5) == 0 || strcmp(name, "system.posix_acl_access") == 0;
}

// Each of the user's attributes of `from` set on `to`; one that cannot be
// read or set (a file system without them) is left out.
void CopyAttributes(int from, int to) {
    ssize_t size = SysFlistxattr(from, nullptr, 0);
    if (size <= 0) return;
    char* names = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (names == nullptr) return;
    size = SysFlistxattr(from, names, static_cast<size_t>(size));
    for (const char* name = names; size > 0 && name < names + size; name += strlen(name) + 1) {
        if (!IsUsersAttribute(name)) continue;
        ssize_t length = SysFgetxattr(from, name, nullptr, 0);
        if (length < 0) continue;
        char* value = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
        if (value == nullptr) continue;
        length = SysFgetxattr(from, name, value, static_cast<size_t>(length) + 1);
        if (length >= 0) SysFsetxattr(to, name, value, static_cast<size_t>(length), 0);
        free(value);
    }
    free(names);
}

}  // namespace

// A file made where there was none keeps the mode it was made with (what
// the umask, or the folder's default access list, leaves of 0666, and the
// owner's read and write).  A file replaced gives the copy its owner and
// group where the process may set them (root may; others may keep their
// own file's group), then its permission bits, which a change of owner
// would have cleared of set-user-ID and set-group-ID, then its attributes;
// none of this fails the copy.  A link in the destination's place is
// replaced as a link: the copy gets nothing from what it points to.
void InheritFileMarks(FileHandle handle, const char* name) {
    int fd = HostHandleFd(handle);
    HostEntry entry;
    struct stat old;
    if (fd < 0 || !HostLocateEntry(name, FirstFolder, &entry) ||
        SysLstat(entry.folder, entry.name, &old) != 0 || !S_ISREG(old.st_mode))
        return;
    if (SysFchown(fd, old.st_uid, old.st_gid) != 0) SysFchown(fd, static_cast<uid_t>(-1), old.st_gid);
    SysFchmod(fd, old.st_mode & 07777);
    // The attributes are read through a descriptor of the old file itself
    // (never following a link); a file the process may not read keeps its
    // attributes to itself, as it would from cp.
    int from = SysOpenQuiet(entry.folder, entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (from < 0) return;
    struct stat opened;
    if (SysFstat(from, &opened) == 0 && opened.st_dev == old.st_dev && opened.st_ino == old.st_ino)
        CopyAttributes(from, fd);
    SysClose(from);
}
