// The Linux program's texts as std::string, for tests: the program itself
// builds them in its own buffers (HostText).
#ifndef TOVREN_TESTS_SUPPORT_HOST_TEXT_H
#define TOVREN_TESTS_SUPPORT_HOST_TEXT_H

#include <string>

#include "programs/linux/commands.h"
#include "programs/linux/program_path.h"

inline std::string FindProgramPath(const char* argv0, const char* self) {
    HostText path;
    FindProgramPath(argv0, self, &path);
    return std::string(path.Text(), path.Length());
}

inline std::string ListedDescription(const char* description) {
    HostText text;
    ListedDescription(description, &text);
    return std::string(text.Text(), text.Length());
}

#endif
