// The program's own path: the one the user started it by, as DOS records
// it, so that a symbolic link to the program in a driver folder works on
// that folder, as a copy there would.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "programs/linux/invocation.h"

namespace {

// The file the shell ran for a command name without a slash: the first
// PATH entry holding an executable regular file of that name (an empty
// entry is the current folder).
std::string SearchPath(const std::string& name, const char* searchPath) {
    if (searchPath == nullptr) return "";
    std::string entries = searchPath;
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        std::string folder = entries.substr(start, end - start);
        if (folder.empty()) folder = ".";
        std::string candidate = folder + "/" + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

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

std::string HostProgramPath(const char* argv0, const char* searchPath, const char* self) {
    struct stat selfInfo;
    bool known = stat(self, &selfInfo) == 0;
    if (known && argv0 != nullptr && argv0[0] != 0) {
        std::string given = argv0;
        std::string path = given.find('/') != std::string::npos ? given : SearchPath(given, searchPath);
        if (!path.empty() && SameFile(path, selfInfo)) return Absolute(path);
    }
    char resolved[PATH_MAX];
    if (realpath(self, resolved) != nullptr) return resolved;
    return "";
}
