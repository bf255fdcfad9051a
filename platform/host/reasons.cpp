// The reasons for failures, on standard error.
#include "platform/host/reasons.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/quoted_names.h"
#include "platform/host/subsystems.h"
#include "platform/host/syscalls.h"
#include "platform/host/testing.h"
#include "platform/host/write_all.h"

namespace {

// Null, as at the start, means the real standard error. A sink replaces it and gets the whole
// line, newline included, in a buffer that is gone once the telling function returns.
void (*stdErrSink)(const char* text, void* context) = nullptr;
void* stdErrContext = nullptr;

// Standard error is no disk: its writes go straight to the system, never
// through the layer's table, and a failure there has nowhere to be told.
void WriteLine(const HostText& line) {
    if (stdErrSink != nullptr) {
        stdErrSink(line.Text(), stdErrContext);
        return;
    }
    HostSyncConsole();
    HostWriteAll(write, STDERR_FILENO, line.Text(), line.Length());
}

}  // namespace

void HostCaptureStdErrTo(void (*sink)(const char* text, void* context), void* context) {
    stdErrSink = sink;
    stdErrContext = context;
}

void HostTellFailure(const char* name, const char* reason) {
    HostText line("tovren-setup: ");
    HostAppendName(&line, name);
    line.Append(": ").Append(reason).Append('\n');
    WriteLine(line);
}

void HostTellFailureOfRange(const char* first, const char* last, const char* reason) {
    HostText line("tovren-setup: ");
    HostAppendName(&line, first);
    line.Append(" ... ");
    HostAppendName(&line, last);
    line.Append(": ").Append(reason).Append('\n');
    WriteLine(line);
}

void HostNameOfDescriptor(int fd, const char* path, HostText* name) {
    name->Clear();
    // AT_FDCWD is itself negative, so it is tested before the sign; any other negative descriptor
    // leaves the name empty.
    if (fd == AT_FDCWD) {
        char here[PATH_MAX];
        if (SysGetcwd(here, sizeof here) != nullptr) name->Append(here);
    } else if (fd >= 0) {
        char link[32];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        ssize_t length = SysReadlink(link, target, sizeof target - 1);
        // readlink adds no terminating zero, so its count bounds the append.
        if (length > 0) name->Append(target, static_cast<size_t>(length));
    }
    if (path == nullptr || path[0] == 0 || strcmp(path, ".") == 0) return;
    // An absolute path ignores the folder; with the folder unknown, the relative path is shown
    // alone.
    if (name->Empty() || path[0] == '/') {
        name->Assign(path);
        return;
    }
    // The root already ends in a slash: "/" and "etc" give "/etc", while "/srv" and "a" give
    // "/srv/a".
    if (strcmp(name->Text(), "/") != 0) name->Append('/');
    name->Append(path);
}

// The Sys wrappers zero errno before each call, so a failure that sets none arrives as 0, for
// which strerror would report success.
const char* HostErrorText(int error) { return error == 0 ? "the operation failed" : strerror(error); }
