// The drive mapping: which host folder is the root of which DOS drive (C:
// the folder Setup was started in, the program's folder on C: or as D:),
// each drive's current directory, held open, and the way from a DOS path
// to the host folder and entry it names.  Folders are held by descriptor
// and every step below a drive's root is taken without following a
// symbolic link.  The path rules themselves are dos_paths.cpp's, the
// folders' name maps folder_maps.cpp's.
#include "platform/host/files/drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>


#include "base/text.h"
#include "platform/host/environment.h"
#include "platform/host/files/bounded_text.h"
#include "platform/host/files/dos_paths.h"
#include "platform/host/files/folder_maps.h"
#include "platform/host/files/names.h"
#include "platform/host/files/search.h"
#include "platform/host/reasons.h"
#include "platform/host/startup.h"
#include "platform/host/syscalls.h"
#include "platform/services.h"

namespace {

const int DriveLetters = 26;
const int DriveC = 2;
const int DriveD = 3;
const int FolderFlags = O_PATH;

struct Drive {
    bool mapped;
    int rootFd;                           // the host folder, held
    char current[DosDirectoryLimit + 1];  // DOS form, "" at the root
    int currentFd;                        // the current directory, held; rootFd at the root
    NameMap* rootMap;                     // their name maps, once built
    NameMap* currentMap;                  // (the root's when currentFd is rootFd)
};

// The drives' root paths lie apart from the table, so that the drives a
// run never maps (most of the 26) cost it no memory.
char rootTexts[DriveLetters][PATH_MAX];

Drive drives[DriveLetters];

// A drive's canonical root path, "" when it has none that fits.
char (&RootText(const Drive& drive))[PATH_MAX] { return rootTexts[&drive - drives]; }
int currentDrive = DriveC;
int scratch[FolderSlots] = {-1, -1};
HostMapResult mapFailure = HostMapped;

// The program's folder when it is a directory on C:, until the run has
// entered it: it was opened when the drives were mapped, and is opened
// again by the change of directory that enters it.
struct {
    bool pending;
    int drive;
    char path[DosDirectoryLimit + 1];
    char hostText[PATH_MAX];
} programFolder;
// What the run says when that second open fails (the program's text for a
// folder it was loaded from that cannot be opened).
const char* folderLostText = "";

void CloseQuietly(int fd) {
    if (fd >= 0) SysClose(fd);
}

void ReleaseSlot(int slot) {
    int fd = scratch[slot];
    scratch[slot] = -1;
    CloseQuietly(fd);
}

void UnmapAll() {
    for (Drive& drive : drives) {
        HostDropFolderMap(&drive.rootMap);
        HostDropFolderMap(&drive.currentMap);
        if (drive.currentFd != drive.rootFd) CloseQuietly(drive.currentFd);
        if (drive.mapped) CloseQuietly(drive.rootFd);
        drive.mapped = false;
        drive.rootFd = -1;
        drive.currentFd = -1;
        // A root path never set is left unwritten (its page untouched).
        if (RootText(drive)[0] != 0) RootText(drive)[0] = 0;
        drive.current[0] = 0;
    }
    for (int slot = 0; slot < FolderSlots; ++slot) ReleaseSlot(slot);
    HostDropMapInProgress();
}

// Opens a host folder given by path, following links as the shell would,
// one component at a time when the path is longer than the system takes
// in one piece.  -1 when it cannot be opened.
int OpenFolderPath(const char* path) {
    int fd = SysOpenFolder(AT_FDCWD, path, FolderFlags);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    int at = SysOpenFolder(AT_FDCWD, path[0] == '/' ? "/" : ".", FolderFlags);
    const char* rest = path;
    char part[NAME_MAX + 1];
    while (at >= 0 && *rest) {
        while (*rest == '/') ++rest;
        size_t length = 0;
        while (rest[length] && rest[length] != '/') ++length;
        if (length == 0) break;
        if (length > NAME_MAX) {
            CloseQuietly(at);
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(part, rest, length);
        part[length] = 0;
        rest += length;
        int next = SysOpenFolder(at, part, FolderFlags);
        CloseQuietly(at);
        at = next;
    }
    return at;
}

// The canonical form of a host path into `out`, or "" when it has none
// that fits.
void CanonicalText(const char* path, char (&out)[PATH_MAX]) {
    char* resolved = SysRealpath(path);
    out[0] = 0;
    if (resolved != nullptr && strlen(resolved) < sizeof out) HostCopyText(out, resolved);
    free(resolved);
}

bool SameObject(int a, int b) {
    struct stat one;
    struct stat two;
    return SysFstat(a, &one) == 0 && SysFstat(b, &two) == 0 && one.st_dev == two.st_dev &&
           one.st_ino == two.st_ino;
}

}  // namespace

NameMap** HostHeldFolderMap(int folder) {
    if (folder < 0) return nullptr;
    for (Drive& drive : drives) {
        if (!drive.mapped) continue;
        if (folder == drive.rootFd) return &drive.rootMap;
        if (folder == drive.currentFd) return &drive.currentMap;
    }
    return nullptr;
}

int HostCurrentFolder() {
    const Drive& drive = drives[currentDrive];
    return drive.mapped ? drive.currentFd : -1;
}

bool HostResolve(const char* dosPath, PathUse use, DosLocation* out) {
    if (dosPath == nullptr) return false;
    const char* rest = dosPath;
    int drive = currentDrive;
    if (rest[0] != 0 && rest[1] == ':') {
        char letter = UpperCase(rest[0]);
        if (letter < 'A' || letter > 'Z' || !drives[letter - 'A'].mapped) return false;
        drive = letter - 'A';
        rest += 2;
    }
    if (!ResolveBelowRoot(rest, drives[drive].current, use, out->path)) return false;
    out->drive = drive;
    return true;
}

int HostOpenFolder(const DosLocation& location, PathUse use, int slot) {
    ReleaseSlot(slot);
    const Drive& drive = drives[location.drive];
    if (!drive.mapped) return -1;
    char folder[sizeof location.path];
    if (!FolderOfLocation(location, use, folder)) return -1;
    if (folder[0] == 0) return drive.rootFd;
    if (strcmp(folder, drive.current) == 0) return drive.currentFd;

    // From the current directory when the folder lies below it, else from
    // the root.
    int at = drive.rootFd;
    const char* rest = folder;
    size_t currentLength = strlen(drive.current);
    if (currentLength > 0 && strncmp(folder, drive.current, currentLength) == 0 &&
        folder[currentLength] == '\\') {
        at = drive.currentFd;
        rest = folder + currentLength + 1;
    }
    DosPathParts parts;
    parts.count = 0;
    AddDosPathParts(rest, &parts);
    for (int i = 0; i < parts.count; ++i) {
        char entry[13];
        bool found = HostFindEntry(at, parts.part[i], entry);
        int next = found ? SysOpenFolder(at, entry, FolderFlags | O_NOFOLLOW) : -1;
        ReleaseSlot(slot);
        if (next < 0) return -1;
        scratch[slot] = next;
        at = next;
    }
    return at;
}

bool HostLocateEntry(const char* dosPath, int slot, HostEntry* out) {
    DosLocation location;
    if (!HostResolve(dosPath, PathOfFile, &location)) return false;
    int folder = HostOpenFolder(location, PathOfFile, slot);
    if (folder < 0) return false;
    const char* name = strrchr(location.path, '\\');
    name = name ? name + 1 : location.path;
    out->folder = folder;
    return HostFindEntry(folder, name, out->name, &out->type);
}

// The host path of a DOS path, walked as the layer walks it (for reason
// lines, and tests); parts that do not exist are named in upper case.
bool HostPathInto(const char* dosPath, char* path, size_t size) {
    path[0] = 0;
    DosLocation location;
    if (!HostResolve(dosPath, PathOfDirectory, &location) && !HostResolve(dosPath, PathOfFile, &location))
        return false;
    const Drive& drive = drives[location.drive];
    if (!HostCopyText(path, size, RootText(drive))) return false;
    DosPathParts parts;
    parts.count = 0;
    AddDosPathParts(location.path, &parts);
    int at = SysDup(drive.rootFd);
    for (int i = 0; i < parts.count; ++i) {
        char entry[13];
        size_t length = strlen(path);
        if (!HostCopyText(entry, parts.part[i]) || (at >= 0 && !HostFindEntry(at, parts.part[i], entry)) ||
            ((length == 0 || path[length - 1] != '/') && !HostAppendText(path, size, "/")) ||
            !HostAppendText(path, size, entry)) {
            CloseQuietly(at);
            path[0] = 0;
            return false;
        }
        int next = at >= 0 ? SysWalkFolder(at, entry, FolderFlags) : -1;
        CloseQuietly(at);
        at = next;
    }
    CloseQuietly(at);
    return true;
}

namespace {

// The program's folder as a DOS directory below C:'s root ("SOUND\SUB"),
// when it lies below it with DOS-visible names and within DOS's limits, and
// that DOS path leads back to this very folder (two host folders that
// differ only in case would make it ambiguous).
bool DirectoryOnC(int programFolder, const char* programText, char (&dosDirectory)[DosDirectoryLimit + 1]) {
    const char* root = RootText(drives[DriveC]);
    size_t rootLength = strlen(root);
    if (rootLength == 0 || programText[0] == 0) return false;
    if (strncmp(programText, root, rootLength) != 0) return false;
    const char* rest = programText + rootLength;
    if (rootLength > 1) {
        if (*rest != '/') return false;
        ++rest;
    }
    if (*rest == 0) return false;
    // The rest, read as a path from C:'s root, is the DOS directory when
    // every part of it is a DOS name.
    char dosPath[PATH_MAX + 3] = "C:\\";
    if (!HostCopyText(dosPath + 3, sizeof dosPath - 3, rest)) return false;
    DosLocation location;
    if (!HostResolve(dosPath, PathOfDirectory, &location) || !HostCopyText(dosDirectory, location.path))
        return false;
    int found = HostOpenFolder(location, PathOfDirectory, FirstFolder);
    bool same = found >= 0 && SameObject(found, programFolder);
    ReleaseSlot(FirstFolder);
    return same;
}

}  // namespace

HostMapResult HostMapFailure() { return mapFailure; }

namespace {

// The one way out of a mapping that could not be had: no drive stays
// mapped and no folder held (a folder that cannot be opened is never
// replaced by another one), and the environment names no program.
bool MappingFailed(HostMapResult why) {
    UnmapAll();
    mapFailure = why;
    HostBuildEnvironment("");
    return false;
}

}  // namespace

// C: is the start folder; the program's folder is a directory on it when
// DOS can name it there, otherwise the root of its own drive D:.
bool HostMapDrives(const char* startFolder, const char* programPath) {
    UnmapAll();
    HostResetSearches();
    currentDrive = DriveC;
    mapFailure = HostMapped;
    programFolder.pending = false;

    int start = OpenFolderPath(startFolder);
    if (start < 0) return MappingFailed(HostStartFolderUnopened);
    Drive& c = drives[DriveC];
    c.mapped = true;
    c.rootFd = start;
    c.currentFd = start;
    // The folder of the program's path as given: the program file itself is
    // not followed, so a link to it in another folder runs it on that folder.
    if (programPath == nullptr || programPath[0] == 0) return MappingFailed(HostProgramFolderUnopened);
    const char* program = programPath;
    size_t slash = 0;
    bool hasSlash = false;
    for (size_t i = 0; program[i]; ++i) {
        if (program[i] == '/') {
            slash = i;
            hasSlash = true;
        }
    }
    size_t parentSize = slash + 2;
    char* parent = static_cast<char*>(malloc(parentSize));
    if (parent != nullptr) {
        bool copied = true;
        if (!hasSlash) copied = HostCopyText(parent, parentSize, ".");
        else if (slash == 0) copied = HostCopyText(parent, parentSize, "/");
        else {
            memcpy(parent, program, slash);
            parent[slash] = 0;
        }
        if (!copied) {
            free(parent);
            parent = nullptr;
        }
    }
    int folder = parent ? OpenFolderPath(parent) : -1;
    if (folder < 0) {
        free(parent);
        return MappingFailed(HostProgramFolderUnopened);
    }

    CanonicalText(startFolder, RootText(c));
    char folderText[PATH_MAX];
    CanonicalText(parent, folderText);
    free(parent);

    char programDos[DosDirectoryLimit + 16];
    char dosDirectory[DosDirectoryLimit + 1];
    bool named;
    if (SameObject(folder, start)) {
        CloseQuietly(folder);
        named = HostCopyText(programDos, "C:\\SETUP.EXE");
    } else if (DirectoryOnC(folder, folderText, dosDirectory)) {
        CloseQuietly(folder);
        named = HostCopyText(programDos, "C:\\") && HostAppendText(programDos, dosDirectory) &&
                HostAppendText(programDos, "\\SETUP.EXE");
        programFolder.pending = named && HostCopyText(programFolder.path, dosDirectory) &&
                                HostCopyText(programFolder.hostText, folderText);
        programFolder.drive = DriveC;
    } else {
        Drive& d = drives[DriveD];
        d.mapped = true;
        d.rootFd = folder;
        d.currentFd = folder;
        HostCopyText(RootText(d), folderText);  // the same room: "" only if it could not fit
        named = HostCopyText(programDos, "D:\\SETUP.EXE");
    }
    if (!named) return MappingFailed(HostProgramFolderUnopened);
    HostBuildEnvironment(programDos);
    return true;
}

int QueryDriveNumber() { return currentDrive; }

int QueryDirectoryOf(int drive, char* buffer) {
    int index = drive == 0 ? currentDrive : drive - 1;
    if (index < 0 || index >= DriveLetters || !drives[index].mapped) return -1;
    return HostCopyText(buffer, DosDirectoryLimit + 1, drives[index].current) ? 0 : -1;
}

void SelectDrive(int drive) {
    if (drive >= 0 && drive < DriveLetters && drives[drive].mapped) currentDrive = drive;
}

void HostSetFolderLostText(const char* text) { folderLostText = text != nullptr ? text : ""; }

namespace {

// The program's folder could be opened when the run started but not as the
// run enters it (it failed, or was taken away, in between).  DOS would go
// on in the directory it is in; here that is another folder than the one
// the program was loaded from, so the run ends as it ends when that folder
// cannot be opened at the start: the message, the reason, status 1, and
// nothing drawn, scanned or written.
[[noreturn]] void EndWithoutProgramFolder(int error) {
    ReleaseSlot(FirstFolder);
    WriteStdOut(folderLostText);
    HostTellFailure(programFolder.hostText, HostErrorText(error));
    HostEnd(1);
}

}  // namespace

// Like 3Bh: a drive prefix changes that drive's directory, not the current
// drive; the target must be an existing directory, which is then held.
int SwitchDirectory(const char* path) {
    if (path == nullptr || path[0] == 0) return -1;
    if (path[1] == ':' && path[2] == 0) return -1;
    DosLocation location;
    char current[sizeof drives[0].current];
    if (!HostResolve(path, PathOfDirectory, &location) || !HostCopyText(current, location.path)) return -1;
    bool entering = programFolder.pending && location.drive == programFolder.drive &&
                    strcmp(location.path, programFolder.path) == 0;
    int folder = HostOpenFolder(location, PathOfDirectory, FirstFolder);
    struct stat info;
    bool opened = folder >= 0 && SysStat(folder, "", &info, AT_EMPTY_PATH) == 0;
    if (!opened || !S_ISDIR(info.st_mode)) {
        if (entering) EndWithoutProgramFolder(opened ? ENOTDIR : errno);
        ReleaseSlot(FirstFolder);
        return -1;
    }
    if (entering) programFolder.pending = false;
    Drive& drive = drives[location.drive];
    if (folder != drive.currentFd) {
        if (folder == scratch[FirstFolder]) scratch[FirstFolder] = -1;  // now held by the drive
        HostFolderChanged(drive.currentFd);
        if (drive.currentFd != drive.rootFd) CloseQuietly(drive.currentFd);
        HostDropFolderMap(&drive.currentMap);
        drive.currentFd = folder;
    }
    memcpy(drive.current, current, sizeof current);
    return 0;
}

// Inside the critical-error call no directory call is made: the current
// folder's descriptor is let go, with its name map.
void SwitchToRootAtExit() {
    Drive& drive = drives[currentDrive];
    drive.current[0] = 0;
    HostFolderChanged(drive.currentFd);
    if (drive.currentFd != drive.rootFd) CloseQuietly(drive.currentFd);
    drive.currentFd = drive.rootFd;
    HostDropFolderMap(&drive.currentMap);
}

void HostReleaseFolders() {
    for (int slot = 0; slot < FolderSlots; ++slot) ReleaseSlot(slot);
    // A lookup a terminate answer cut short holds the folder's listing.
    HostDropMapInProgress();
}
