// --list, --install and --query: the catalogue and the copy of the
// interactive run, for scripts, with no screen and no key.  A disk error
// that would raise the dialog is answered as terminate, with its message on
// standard error.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "base/text.h"
#include "catalogue/catalogue.h"
#include "install/copy.h"
#include "platform/host/critical.h"
#include "platform/host/files/names.h"
#include "platform/host/files/search.h"
#include "platform/host/quoted_names.h"
#include "platform/host/reasons.h"
#include "platform/host/signals.h"
#include "platform/host/startup.h"
#include "platform/host/terminal/codepage.h"
#include "platform/host/terminal/terminal.h"
#include "platform/services.h"
#include "programs/linux/commands.h"
#include "programs/linux/program_path.h"
#include "setup/routines.h"
#include "ui/dialog.h"

namespace {

const char InstallFailedMessage[] = "Driver installation failed.\n";

void Complain(const char* text) { fprintf(stderr, "tovren-setup: %s\n", text); }

bool installing = false;

// The entry hooked on vector 24h in these modes: no dialog, no key.  The
// layer says which file or folder failed, and why, as it ends the run.
extern "C" void AnswerTerminateEntry() {
    if (installing) fputs("Installation terminated!\n", stderr);
    hostCriticalAnswer = AnswerTerminate;
}

// The folder of `path` in place ("." for a bare name, "/" for the root's).
void CutToFolder(HostText* path) {
    const char* slash = strrchr(path->Text(), '/');
    if (slash == nullptr) {
        path->Assign(".");
        return;
    }
    path->Cut(slash == path->Text() ? 1 : static_cast<size_t>(slash - path->Text()));
}

// Checks that `folder` is a folder that can be read; the reason otherwise.
bool Readable(const char* folder, const char** reason) {
    DIR* directory = opendir(folder);
    if (directory == nullptr) {
        *reason = strerror(errno);
        return false;
    }
    errno = 0;
    bool read = readdir(directory) != nullptr || errno == 0;
    if (!read) *reason = strerror(errno);
    closedir(directory);
    return read;
}

bool WriteAll(const HostText& text) {
    return fwrite(text.Text(), 1, text.Length(), stdout) == text.Length();
}

// Lines `first` to `last` (not included) of the list on standard output:
// 0, or 1 when they could not be written (said on standard error).
int List(DriverNameSlot* names, const char* soundList, int first, int last) {
    bool written = true;
    int error = 0;
    HostText line;
    HostText description;
    for (int i = first; i < last && written; ++i) {
        ListedDescription(soundList + SoundRecordSize * i, &description);
        line.Assign(names[i]).Append('\t').Append(description.Text()).Append('\n');
        written = line.Complete() && WriteAll(line);
        if (!written) error = line.Complete() ? errno : ENOMEM;
    }
    if (fflush(stdout) != 0) {
        if (written) error = errno;
        written = false;
    }
    if (written) return 0;
    HostTellFailure("standard output", HostErrorText(error));
    return 1;
}

// `searchFailed`: the scan's search could not read the whole folder, and
// has said why; that a name is not among what it found then says nothing.
int Install(DriverNameSlot* names, int count, const char* name, const char* folder, bool searchFailed) {
    int found = -1;
    for (int i = 0; i < count && found < 0; ++i) {
        if (HostSameName(names[i], name)) found = i;
    }
    if (found < 0 && searchFailed) return 1;
    if (found < 0) {
        HostText line("tovren-setup: ");
        HostAppendName(&line, name, '"');
        line.Append(" is not a driver in ");
        HostAppendName(&line, folder);
        line.Append('\n');
        fputs(line.Text(), stderr);
        return 1;
    }
    installing = true;
    if (CopyMatching(names[found], InstalledDriverName) == 0) {
        WriteStdOut(InstallFailedMessage);
        return 1;
    }
    return 0;
}

// The blocks two files are compared in (static: a terminate answer ends the
// program inside a read).
const uint16_t CompareBlockSize = 16384;
uint8_t compared[2][CompareBlockSize];

// Whether the files `a` and `b` of the current directory hold the same
// bytes: 1 when they do, 0 when they do not (or `b` cannot be read), -1
// when `a` cannot be opened or read, errno then saying why.
int SameBytes(const char* a, const char* b) {
    FileHandle first = OpenReadHandle(a);
    if (first < 0) return -1;
    FileHandle second = OpenReadHandle(b);
    if (second < 0) {
        CloseFileHandle(first);
        return 0;
    }
    FileVersion versions[2];
    int same = 0;
    if (GetFileVersion(first, &versions[0]) != 0) {
        same = -1;
    } else if (GetFileVersion(second, &versions[1]) == 0 &&
               versions[0].size == versions[1].size &&
               versions[0].sizeHigh == versions[1].sizeHigh) {
        for (;;) {
            int32_t left = ReadHandle(first, compared[0], CompareBlockSize);
            if (left < 0) {
                same = -1;
                break;
            }
            int32_t right = ReadHandle(second, compared[1], CompareBlockSize);
            if (right != left || memcmp(compared[0], compared[1], static_cast<size_t>(left)) != 0)
                break;
            if (left == 0) {
                same = 1;
                break;
            }
        }
    }
    int error = errno;
    CloseFileHandle(second);
    CloseFileHandle(first);
    errno = error;
    return same;
}

// Which listed driver TOVREN.COM is a copy of, by its bytes alone: that
// driver's line of the list (the first one, should several be alike), or
// why there is none on standard error, naming the folder as every failure
// names its file.  `searchFailed` (the search could not read the whole
// folder, and said so): a driver TOVREN.COM is a copy of may have been
// missed, so it is not said to be none of them.
int Query(DriverNameSlot* names, const char* soundList, int count, const char* folder,
          bool searchFailed) {
    int attributes = GetFileAttributes(InstalledDriverName);
    if (attributes < 0 || (attributes & AttributeDirectory) != 0) {
        HostTellFailure(folder, "no TOVREN.COM installed");
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        int same = SameBytes(InstalledDriverName, names[i]);
        if (same > 0) return List(names, soundList, i, i + 1);
        if (same < 0) {
            // Named by its host path, as the folder spells it.
            ReportFailure(FailedService, InstalledDriverName);
            return 1;
        }
    }
    char record[SoundRecordSize];
    if (!ReadDriverRecord(InstalledDriverName, record)) {
        HostTellFailure(folder, "TOVREN.COM is not a TOVREN driver");
        return 1;
    }
    if (searchFailed) return 1;
    HostText description;
    ListedDescription(record, &description);
    HostText reason;
    reason.Assign("TOVREN.COM is the TOVREN driver \"")
        .Append(description.Text())
        .Append("\", not one of the drivers listed");
    HostTellFailure(folder, reason.Text());
    return 1;
}

// The driver table and the run's storage, as the interactive run keeps them
// (not on the stack: a terminate answer ends the program inside a call).
DriverNameSlot driverNames[DriverSlots];
char programDirectory[DirectoryBufferSize];
HostText folder;

}  // namespace

namespace {

// The locale's encoding of a code point into `out`; its length, or -1.
size_t Encode(uint32_t codePoint, char out[MB_LEN_MAX]) {
    mbstate_t state;
    memset(&state, 0, sizeof state);
    return wcrtomb(out, static_cast<wchar_t>(codePoint), &state);
}

}  // namespace

void ListedDescription(const char* description, HostText* text) {
    // Where the locale lacks the glyphs and escapes are written, a
    // backslash of the description is written as "\\" to keep them apart.
    char encoded[MB_LEN_MAX];
    bool escaping = Encode(Cp437CodePoint(0x7F), encoded) == static_cast<size_t>(-1);
    text->Clear();
    for (int i = 0; i < DescriptionLength && description[i] != 0; ++i) {
        uint8_t byte = static_cast<uint8_t>(description[i]);
        if (byte == '\\' && escaping) {
            text->Append("\\\\");
            continue;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            text->Append(static_cast<char>(byte));
            continue;
        }
        size_t length = Encode(Cp437CodePoint(byte), encoded);
        if (length != static_cast<size_t>(-1)) {
            text->Append(encoded, length);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text->Append(escaped);
        }
    }
}

void ProgramIn(const char* folder, HostText* program) {
    program->Assign(folder).Append("/SETUP.EXE");
}

bool FolderReadable(const char* folder) {
    const char* reason = "";
    if (Readable(folder, &reason)) return true;
    HostText line("tovren-setup: cannot read the folder ");
    HostAppendName(&line, folder);
    line.Append(": ").Append(reason).Append('\n');
    fputs(line.Text(), stderr);
    return false;
}

int RunCommand(const CommandLine& line, const char* argv0) {
    installing = false;
    setlocale(LC_CTYPE, "");
    if (line.dir != nullptr) {
        folder.Assign(line.dir);
    } else {
        if (!FindProgramPath(argv0, "/proc/self/exe", &folder)) {
            Complain("cannot find the program's own folder");
            return 1;
        }
        CutToFolder(&folder);
    }
    char resolved[PATH_MAX];
    if (realpath(folder.Text(), resolved) != nullptr) folder.Assign(resolved);
    if (!FolderReadable(folder.Text())) return 1;
    // The drives mapped as for an interactive run started in the folder
    // to work on, so that the current folder, which these commands never
    // use, cannot stop them; no console is opened, and what would be said
    // on it (a fatal message) is said on standard error.
    HostConsoleMessagesToStdErr();
    // (Gone before the scan: a terminate answer ends the program, or a
    // test's end hook leaves, inside a call, past every destructor.)
    bool mapped;
    {
        HostText program;
        ProgramIn(folder.Text(), &program);
        mapped = HostMapDrives(folder.Text(), program.Text());
    }
    if (!mapped) {
        HostTellFailure(folder.Text(), HostErrorText(errno));
        return 1;
    }
    // As in the interactive run: a drive's root is entered by selecting the
    // drive alone, which EnterDirectory answers with 0.
    QueryProgramDir(programDirectory);
    EnterDirectory(programDirectory);
    InstallConsoleSignalHandlers();
    HookInterrupt(CriticalErrorVector, AnswerTerminateEntry);

    char* soundList = 0;
    int failuresBefore = HostSearchFailuresTold();
    int16_t count = ScanDrivers(driverNames, &soundList);
    bool searchFailed = HostSearchFailuresTold() != failuresBefore;
    if (line.mode == ProgramMode::List) return List(driverNames, soundList, 0, count);
    if (line.mode == ProgramMode::Query)
        return Query(driverNames, soundList, count, folder.Text(), searchFailed);
    return Install(driverNames, count, line.name, folder.Text(), searchFailed);
}
