// The reasons for failures, on standard error.
#include "platform/host/reasons.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/console.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

std::string* stdErrSink = nullptr;

// Standard error is no disk: its writes go straight to the system, never
// through the layer's table, and a failure there has nowhere to be told.
void WriteLine(const std::string& line) {
    if (stdErrSink != nullptr) {
        stdErrSink->append(line);
        return;
    }
    HostConsoleSync();
    size_t done = 0;
    while (done < line.size()) {
        ssize_t put = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<size_t>(put);
    }
}

// The last part of a DOS path: what follows its drive and last separator.
const char* DosBaseName(const char* path) {
    const char* base = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '\\' || *at == '/' || *at == ':') base = at + 1;
    }
    return base;
}

}  // namespace

void HostCaptureStdErr(std::string* sink) { stdErrSink = sink; }

void HostTellFailure(const std::string& name, const std::string& reason) {
    WriteLine("tovren-setup: " + name + ": " + reason + "\n");
}

std::string HostNameOf(const char* dosPath) {
    std::string path = HostPathOf(dosPath);
    return path.empty() ? std::string(dosPath) : path;
}

std::string HostNameOfDescriptor(int fd, const char* path) {
    std::string name;
    if (fd == AT_FDCWD) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) name = here;
    } else if (fd >= 0) {
        char link[32];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length > 0) name.assign(target, static_cast<size_t>(length));
    }
    if (path == nullptr || path[0] == 0 || strcmp(path, ".") == 0) return name;
    if (name.empty() || path[0] == '/') return path;
    return name == "/" ? name + path : name + "/" + path;
}

std::string HostErrorText(int error) { return error == 0 ? "the operation failed" : strerror(error); }

void ReportFailure(FailureReason reason, const char* name, const char* last) {
    // The error of the service that failed, before anything here makes a
    // call of its own.
    int error = errno;
    std::string subject = HostNameOf(name);
    std::string why;
    switch (reason) {
        case FailedService:
            why = HostErrorText(error);
            break;
        case NotFound:
            why = strerror(ENOENT);
            break;
        case ReadOnlyFile:
            why = "read-only, left as it is";
            break;
        case NotAFile:
            why = "a folder, not a file; left as it is";
            break;
        case SourceChanged:
            why = "changed while it was copied";
            break;
        case SourceTooLarge:
            why = "more than the 4294967295 bytes a DOS file can hold";
            break;
        case NoCopyMemory:
            why = "not enough memory for the copy";
            break;
        case NamesTaken:
            if (last != nullptr) subject += std::string(" ... ") + DosBaseName(last);
            why = "every name for the temporary copy is taken";
            break;
        case NotRemoved:
            why = "cannot be removed: " + HostErrorText(error);
            break;
    }
    HostTellFailure(subject, why);
}
