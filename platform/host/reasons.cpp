// The reasons for failures, on standard error.
#include "platform/host/reasons.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/console.h"
#include "platform/host/quoted_names.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

void (*stdErrSink)(const char* text, void* context) = nullptr;
void* stdErrContext = nullptr;

// Standard error is no disk: its writes go straight to the system, never
// through the layer's table, and a failure there has nowhere to be told.
void WriteLine(const HostText& line) {
    if (stdErrSink != nullptr) {
        stdErrSink(line.Text(), stdErrContext);
        return;
    }
    HostConsoleSync();
    size_t done = 0;
    while (done < line.Length()) {
        ssize_t put = write(STDERR_FILENO, line.Text() + done, line.Length() - done);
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

void HostNameOf(const char* dosPath, HostText* name) {
    char path[PATH_MAX];
    name->Assign(HostPathInto(dosPath, path, sizeof path) && path[0] != 0 ? path : dosPath);
}

void HostNameOfDescriptor(int fd, const char* path, HostText* name) {
    name->Clear();
    if (fd == AT_FDCWD) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) name->Append(here);
    } else if (fd >= 0) {
        char link[32];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[PATH_MAX];
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length > 0) name->Append(target, static_cast<size_t>(length));
    }
    if (path == nullptr || path[0] == 0 || strcmp(path, ".") == 0) return;
    if (name->Empty() || path[0] == '/') {
        name->Assign(path);
        return;
    }
    if (strcmp(name->Text(), "/") != 0) name->Append('/');
    name->Append(path);
}

const char* HostErrorText(int error) { return error == 0 ? "the operation failed" : strerror(error); }

void ReportFailure(FailureReason reason, const char* name, const char* last) {
    // The error of the service that failed, before anything here makes a
    // call of its own.
    int error = errno;
    HostText subject;
    HostNameOf(name, &subject);
    HostText lastName;
    HostText why;
    switch (reason) {
        case FailedService:
            why.Assign(HostErrorText(error));
            break;
        case NotFound:
            why.Assign(strerror(ENOENT));
            break;
        case ReadOnlyFile:
            why.Assign("read-only, left as it is");
            break;
        case NotAFile:
            why.Assign("a folder, not a file; left as it is");
            break;
        case SourceChanged:
            why.Assign("changed while it was copied");
            break;
        case SourceTooLarge:
            why.Assign("more than the 4294967295 bytes a DOS file can hold");
            break;
        case NoCopyMemory:
            why.Assign("not enough memory for the copy");
            break;
        case NamesTaken:
            if (last != nullptr) lastName.Assign(DosBaseName(last));
            why.Assign("every name for the temporary copy is taken");
            break;
        case NotRemoved:
            why.Assign("cannot be removed: ").Append(HostErrorText(error));
            break;
    }
    // The names as the line shows them, each quoted on its own.
    HostText line("tovren-setup: ");
    HostAppendName(&line, subject.Text());
    if (!lastName.Empty()) {
        line.Append(" ... ");
        HostAppendName(&line, lastName.Text());
    }
    line.Append(": ").Append(why.Text()).Append('\n');
    WriteLine(line);
}
