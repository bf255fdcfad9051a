// The Linux program's texts as std::string, for tests: the program itself
// builds them in its own buffers (HostText).
#ifndef TOVREN_TESTS_SUPPORT_HOST_TEXT_H
#define TOVREN_TESTS_SUPPORT_HOST_TEXT_H

#include <string>

#include "programs/linux/invocation.h"

inline std::string HostProgramPath(const char* argv0, const char* self) {
    HostText path;
    HostProgramPath(argv0, self, &path);
    return std::string(path.Text(), path.Length());
}

inline std::string HostListText(const char* description) {
    HostText text;
    HostListText(description, &text);
    return std::string(text.Text(), text.Length());
}

#endif
