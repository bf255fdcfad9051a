// Drives, current directories and the resolution of DOS paths to host paths.
#include "platform/host/drives.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>


#include "platform/dos.h"
#include "platform/host/names.h"
#include "platform/host/syscalls.h"
#include "platform/host/testing.h"

namespace {

const int DriveLetters = 26;
const int DriveC = 2;
const int DriveD = 3;

struct Drive {
    bool mapped;
    std::string root;                    // host folder, no trailing slash but "/"
    char current[DosDirectoryLimit + 1];  // DOS form, "" at the root
};

Drive drives[DriveLetters];
int currentDrive = DriveC;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A host folder in canonical form when it exists, as given otherwise.
std::string Canonical(const char* path) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) return resolved;
    return path;
}

std::string ParentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The program's folder as a DOS directory below C:'s root ("SOUND\SUB"),
// when it lies below it with DOS-visible names and within DOS's limits.
bool DirectoryOnC(const std::string& programFolder, std::string* dosDirectory) {
    const std::string& root = drives[DriveC].root;
    std::string prefix = root == "/" ? root : root + "/";
    if (programFolder.compare(0, prefix.size(), prefix) != 0) return false;
    std::string rest = programFolder.substr(prefix.size());
    std::string dos;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        if (!HostIsShortName(part.c_str())) return false;
        char upper[13];
        HostUpperName(part.c_str(), upper);
        if (!dos.empty()) dos += '\\';
        dos += upper;
        start = end + 1;
    }
    if (dos.size() > static_cast<size_t>(DosDirectoryLimit)) return false;
    // Two host folders that differ only in case would make the DOS name
    // ambiguous; the DOS path must lead back to this very folder.
    if (HostPathOf(("C:\\" + dos).c_str()) != programFolder) return false;
    *dosDirectory = dos;
    return true;
}

}  // namespace

bool HostJoin(const char* folder, const char* entry, HostPath* out) {
    size_t folderLength = strlen(folder);
    bool slash = folderLength > 0 && folder[folderLength - 1] == '/';
    size_t entryLength = strlen(entry);
    size_t total = folderLength + (slash ? 0 : 1) + entryLength;
    if (total >= sizeof out->text) return false;
    memmove(out->text, folder, folderLength);
    if (!slash) out->text[folderLength++] = '/';
    memcpy(out->text + folderLength, entry, entryLength + 1);
    return true;
}

// The directory being looked through is held outside the call: a terminate
// answer inside readdir ends the program (or, in tests, leaves the call),
// and the next lookup closes what was left open.
DIR* lookupDirectory = nullptr;

void HostFindEntry(const char* folder, const char* name, char* entry) {
    strcpy(entry, name);
    HostPath path;
    struct stat info;
    if (!HostJoin(folder, name, &path) || SysLstat(path.text, &info) == 0) return;
    if (lookupDirectory != nullptr) {
        DIR* left = lookupDirectory;
        lookupDirectory = nullptr;
        SysClosedir(left);
    }
    lookupDirectory = SysOpendir(folder);
    if (lookupDirectory == nullptr) return;
    while (struct dirent* found = SysReaddir(lookupDirectory)) {
        if (HostIsShortName(found->d_name) && HostSameName(found->d_name, name)) {
            strcpy(entry, found->d_name);
            break;
        }
    }
    DIR* done = lookupDirectory;
    lookupDirectory = nullptr;
    SysClosedir(done);
}

namespace {

// Room for the parts of a path while it is resolved; a DOS directory of 63
// characters has at most 32, and ".." parts may pass through more.
const int PartLimit = 64;

struct PathParts {
    int count;
    char part[PartLimit][13];
};

// Adds the parts of a DOS-form path ("SOUND\SUB") that is known valid.
void AddParts(const char* path, PathParts* parts) {
    while (*path) {
        int length = 0;
        while (path[length] && !IsSeparator(path[length])) ++length;
        if (length > 0 && length <= 12 && parts->count < PartLimit) {
            memcpy(parts->part[parts->count], path, static_cast<size_t>(length));
            parts->part[parts->count++][length] = 0;
        }
        path += length;
        if (*path) ++path;
    }
}

}  // namespace

bool HostResolve(const char* dosPath, PathUse use, DosLocation* out) {
    if (dosPath == nullptr) return false;
    const char* rest = dosPath;
    int drive = currentDrive;
    if (rest[0] != 0 && rest[1] == ':') {
        char letter = UpperLetter(rest[0]);
        if (letter < 'A' || letter > 'Z' || !drives[letter - 'A'].mapped) return false;
        drive = letter - 'A';
        rest += 2;
    }
    PathParts parts;
    parts.count = 0;
    if (!IsSeparator(rest[0])) AddParts(drives[drive].current, &parts);

    bool endsInName = false;
    while (*rest) {
        if (IsSeparator(*rest)) {
            endsInName = false;
            ++rest;
            continue;
        }
        size_t length = 0;
        while (rest[length] && !IsSeparator(rest[length])) ++length;
        char segment[13];
        if (length > 12) return false;
        memcpy(segment, rest, length);
        segment[length] = 0;
        rest += length;
        if (strcmp(segment, "..") == 0) {
            if (parts.count == 0) return false;
            --parts.count;
            endsInName = false;
        } else if (strcmp(segment, ".") == 0) {
            endsInName = false;
        } else {
            if (!HostIsShortName(segment) || parts.count == PartLimit) return false;
            HostUpperName(segment, parts.part[parts.count++]);
            endsInName = true;
        }
    }

    char joined[PartLimit * 13];
    size_t length = 0;
    size_t folderLength = 0;
    for (int i = 0; i < parts.count; ++i) {
        if (i) joined[length++] = '\\';
        if (i == parts.count - 1) folderLength = i ? length - 1 : 0;
        size_t partLength = strlen(parts.part[i]);
        memcpy(joined + length, parts.part[i], partLength);
        length += partLength;
    }
    joined[length] = 0;
    if (use == PathOfFile) {
        if (!endsInName || folderLength > static_cast<size_t>(DosDirectoryLimit)) return false;
    } else if (length > static_cast<size_t>(DosDirectoryLimit)) {
        return false;
    }
    out->drive = drive;
    memcpy(out->path, joined, length + 1);
    return true;
}

bool HostMapLocation(const DosLocation& location, HostPath* out) {
    const std::string& root = drives[location.drive].root;
    if (root.size() >= sizeof out->text) return false;
    memcpy(out->text, root.c_str(), root.size() + 1);
    PathParts parts;
    parts.count = 0;
    AddParts(location.path, &parts);
    for (int i = 0; i < parts.count; ++i) {
        char entry[13];
        HostFindEntry(out->text, parts.part[i], entry);
        if (!HostJoin(out->text, entry, out)) return false;
    }
    return true;
}

bool HostLocate(const char* dosPath, PathUse use, HostPath* out) {
    DosLocation location;
    return HostResolve(dosPath, use, &location) && HostMapLocation(location, out);
}

std::string HostPathOf(const char* dosPath) {
    HostPath host;
    if (!HostLocate(dosPath, PathOfDirectory, &host) && !HostLocate(dosPath, PathOfFile, &host))
        return "";
    return host.text;
}

// C: is the start folder; the program's folder is a directory on it when
// DOS can name it there, otherwise the root of its own drive D:.
void HostMapDrives(const char* startFolder, const char* programPath) {
    for (Drive& drive : drives) {
        drive.mapped = false;
        drive.root.clear();
        drive.current[0] = 0;
    }
    HostResetSearches();
    drives[DriveC].mapped = true;
    drives[DriveC].root = Canonical(startFolder);
    currentDrive = DriveC;

    // The program file itself is not followed: a link to it in another
    // folder runs it on that folder.
    std::string programFolder = Canonical(ParentFolder(programPath).c_str());
    std::string programDos;
    std::string dosDirectory;
    if (programFolder == drives[DriveC].root) {
        programDos = "C:\\SETUP.EXE";
    } else if (DirectoryOnC(programFolder, &dosDirectory)) {
        programDos = "C:\\" + dosDirectory + "\\SETUP.EXE";
    } else {
        drives[DriveD].mapped = true;
        drives[DriveD].root = programFolder;
        programDos = "D:\\SETUP.EXE";
    }
    HostBuildEnvironment(programDos.c_str());
}

int QueryDriveNumber() { return currentDrive; }

int QueryDirectoryOf(int drive, char* buffer) {
    int index = drive == 0 ? currentDrive : drive - 1;
    if (index < 0 || index >= DriveLetters || !drives[index].mapped) return -1;
    strcpy(buffer, drives[index].current);
    return 0;
}

void SelectDrive(int drive) {
    if (drive >= 0 && drive < DriveLetters && drives[drive].mapped) currentDrive = drive;
}

// Like 3Bh: a drive prefix changes that drive's directory, not the current
// drive; the target must be an existing directory.
int SwitchDirectory(const char* path) {
    if (path == nullptr || path[0] == 0) return -1;
    if (path[1] == ':' && path[2] == 0) return -1;
    DosLocation location;
    HostPath host;
    if (!HostResolve(path, PathOfDirectory, &location) || !HostMapLocation(location, &host)) return -1;
    struct stat info;
    if (SysStat(host.text, &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    strcpy(drives[location.drive].current, location.path);
    return 0;
}

void SwitchToRootAtExit() { drives[currentDrive].current[0] = 0; }
