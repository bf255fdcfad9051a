// The program's own path: the one the user started it by, as DOS records
// it, so that a symbolic link to the program in a driver folder works on
// that folder, as a copy there would; and the current folder for a program
// run by its bare name, as installed programs are.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "programs/linux/program_path.h"

namespace {

// `path` taken from the current folder; as it is when the current folder
// has no path to give (one longer than PATH_MAX, or removed), which the
// callers then open as "." themselves.
bool Absolute(const char* path, HostText* out) {
    out->Clear();
    char folder[PATH_MAX];
    if (path[0] != '/' && getcwd(folder, sizeof folder) != nullptr) out->Append(folder).Append('/');
    out->Append(path);
    return out->Complete();
}

bool SameFile(const char* path, const struct stat& self) {
    struct stat info;
    return stat(path, &info) == 0 && info.st_dev == self.st_dev && info.st_ino == self.st_ino;
}

}  // namespace

bool FindProgramPath(const char* argv0, const char* self, HostText* path) {
    path->Clear();
    if (argv0 != nullptr && argv0[0] != 0) {
        // A bare name was found through PATH: which folder of PATH held it
        // says nothing about where the user's drivers are.  The name itself
        // is kept only so that the path's folder is the current one.
        if (strchr(argv0, '/') == nullptr) return Absolute(argv0, path);
        struct stat selfInfo;
        if (stat(self, &selfInfo) == 0 && SameFile(argv0, selfInfo)) return Absolute(argv0, path);
    }
    char resolved[PATH_MAX];
    if (realpath(self, resolved) != nullptr) path->Append(resolved);
    return !path->Empty() && path->Complete();
}
