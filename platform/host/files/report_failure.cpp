// The reason a DOS service's failure is reported with (ReportFailure), on
// standard error: the file or folder named by its host path as the drives
// resolve it now.
#include <errno.h>
#include <limits.h>
#include <string.h>

#include "platform/host/files/drives.h"
#include "platform/host/reasons.h"
#include "platform/services.h"

namespace {

// The last part of a DOS path: what follows its drive and last separator.
const char* DosBaseName(const char* path) {
    const char* base = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '\\' || *at == '/' || *at == ':') base = at + 1;
    }
    return base;
}

// The host path of a DOS path as the layer resolves it now, for a reason
// line; the DOS path itself when it resolves to nothing.  Into `name`.
void HostNameOf(const char* dosPath, HostText* name) {
    char path[PATH_MAX];
    name->Assign(HostPathInto(dosPath, path, sizeof path) && path[0] != 0 ? path : dosPath);
}

}  // namespace

void ReportFailure(FailureReason reason, const char* name, const char* lastName) {
    // The error of the service that failed, before anything here makes a
    // call of its own.
    int error = errno;
    HostText subject;
    HostNameOf(name, &subject);
    const char* last = nullptr;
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
            if (lastName != nullptr) last = DosBaseName(lastName);
            why.Assign("every name for the temporary copy is taken");
            break;
        case NotRemoved:
            why.Assign("cannot be removed: ").Append(HostErrorText(error));
            break;
    }
    if (last != nullptr) HostTellFailureOfRange(subject.Text(), last, why.Text());
    else HostTellFailure(subject.Text(), why.Text());
}
