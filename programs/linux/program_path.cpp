// The program's own path: the one the user started it by, as DOS records
// it, so that a symbolic link to the program in a driver folder works on
// that folder, as a copy there would; and the current folder for a program
// run by its bare name, as installed programs are.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "programs/linux/invocation.h"

namespace {

// `path` taken from the current folder; as it is when the current folder
// has no path to give (one longer than PATH_MAX, or removed), which the
// callers then open as "." themselves.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr) return path;
    return std::string(folder) + "/" + path;
}

bool SameFile(const std::string& path, const struct stat& self) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_dev == self.st_dev && info.st_ino == self.st_ino;
}

}  // namespace

std::string HostProgramPath(const char* argv0, const char* self) {
    if (argv0 != nullptr && argv0[0] != 0) {
        std::string given = argv0;
        // A bare name was found through PATH: which folder of PATH held it
        // says nothing about where the user's drivers are.  The name itself
        // is kept only so that the path's folder is the current one.
        if (given.find('/') == std::string::npos) return Absolute(given);
        struct stat selfInfo;
        if (stat(self, &selfInfo) == 0 && SameFile(given, selfInfo)) return Absolute(given);
    }
    char resolved[PATH_MAX];
    if (realpath(self, resolved) != nullptr) return resolved;
    return "";
}
