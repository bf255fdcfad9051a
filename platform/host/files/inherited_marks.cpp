// What a replaced driver keeps: the old file's owner and group, its
// permission bits, its user attributes and its access list go to the copy
// that takes its place, as `cp -p` keeps them, while the copy is still open
// and before it is flushed and renamed over the old file; what would grant
// more than the old file did is left behind: the set-user-ID, set-group-ID
// and sticky bits, and any access list the copy took from its folder.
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

const char accessListName[] = "system.posix_acl_access";

// The extended attributes that are the user's to keep: the user.* names.
// The access list is carried on its own (see CopyAccessList); security.*
// and trusted.* belong to the system's policies and to its administrator,
// and stay with the file they were set on.
bool IsUsersAttribute(const char* name) {
    return strncmp(name, "user.", 5) == 0;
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

enum AccessList { OldHasNone, Carried, NotKnown };

// The old file's access list set on the copy, or what stands in its way:
// the old file has none (nor a file system that keeps them), or it could
// not be read or set.  `from` is -1 where the old file could not be opened.
AccessList CopyAccessList(int from, int to) {
    if (from < 0) return NotKnown;
    ssize_t length = SysFgetxattr(from, accessListName, nullptr, 0);
    if (length < 0) return errno == ENODATA || errno == ENOTSUP ? OldHasNone : NotKnown;
    char* value = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    if (value == nullptr) return NotKnown;
    length = SysFgetxattr(from, accessListName, value, static_cast<size_t>(length) + 1);
    AccessList result = NotKnown;
    if (length >= 0) {
        result = SysFsetxattr(to, accessListName, value, static_cast<size_t>(length), 0) == 0 ? Carried : NotKnown;
    } else if (errno == ENODATA) {
        result = OldHasNone;
    }
    free(value);
    return result;
}

}  // namespace

// A file made where there was none keeps the mode it was made with (what
// the umask, or the folder's default access list, leaves of 0666, and the
// owner's read and write), and the access list its folder gave it.  A file
// replaced gives the copy its owner and group where the process may set
// them (root may; others may keep their own file's group), its user
// attributes, exactly the old file's access list (none where it had none,
// so that entries the folder's default list put on the copy grant nothing),
// and last its permission bits, never the set-user-ID, set-group-ID or
// sticky bit: new bytes get no privilege the old ones had.  None of this
// fails the copy.  A link in the destination's place is replaced as a
// link: the copy gets nothing from what it points to.
void InheritFileMarks(FileHandle handle, const char* name) {
    int fd = HostHandleFd(handle);
    HostEntry entry;
    struct stat old;
    if (fd < 0 || !HostLocateEntry(name, FirstFolder, &entry) ||
        SysLstat(entry.folder, entry.name, &old) != 0 || !S_ISREG(old.st_mode))
        return;
    if (SysFchown(fd, old.st_uid, old.st_gid) != 0) SysFchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // The attributes are read through a descriptor of the old file itself
    // (never following a link); a file the process may not read keeps its
    // attributes to itself, as it would from cp.
    int from = SysOpenQuiet(entry.folder, entry.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (from >= 0) {
        struct stat opened;
        if (SysFstat(from, &opened) != 0 || opened.st_dev != old.st_dev || opened.st_ino != old.st_ino) {
            SysClose(from);
            from = -1;
        }
    }
    if (from >= 0) CopyAttributes(from, fd);
    AccessList list = CopyAccessList(from, fd);
    if (from >= 0) SysClose(from);
    mode_t mode = old.st_mode & 0777;
    if (list != Carried) {
        // With a list it could not read, the old file's group bits may
        // have been the list's mask, more than its group was given; and
        // where the folder's entries stay on the copy, the group bits are
        // their mask.  Either way the copy's group class gets nothing.
        bool inherited = SysFgetxattr(fd, accessListName, nullptr, 0) >= 0;
        if (list == NotKnown || (inherited && SysFremovexattr(fd, accessListName) != 0))
            mode &= ~static_cast<mode_t>(0070);
    }
    SysFchmod(fd, mode);
}
