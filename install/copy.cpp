// Installing a driver: a file copied byte for byte with its date and time.
//
// A copy never destroys the file it replaces: it is written into a
// temporary file beside the destination, stamped, committed to the disk,
// closed, and only then put in the destination's place.  Whatever fails on
// the way, the temporary file is removed and the destination is exactly as
// it was (or still absent).
//
// The temporary file is always the copy's own: it is made new under a name
// nothing else has (the destination's name with .$$$, else .$01 to .$15),
// so a file already lying under such a name is never opened, cut, renamed
// or removed, and runs side by side each write their own.  The source must
// stay what it was for the whole copy: a source that is written, cut or
// re-dated meanwhile fails the copy, and one larger than a DOS file can be
// is refused before anything is made.
//
// Each failure is reported to the platform with its reason the moment it
// is met (ReportFailure), before the clean-up calls other services.
#include "install/copy.h"

#include "base/text.h"
#include "platform/services.h"

namespace {

const int PathBufferSize = 80;
const int ScanLimit = 80;
const char TemporaryExtension[] = ".$$$";
// How many names the temporary file may take: .$$$, then .$01 to .$15.
const int TemporaryNames = 16;

// The copy in progress; only one runs at a time.  Each field is set when
// its step succeeds.
struct CopyState {
    FileHandle sourceHandle;
    FileHandle destinationHandle;
    FarBlock buffer;
};
CopyState copyState;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void CopyPart(char* part, const char* from, int length, int limit) {
    if (length > limit) length = limit;
    for (int i = 0; i < length; ++i) part[i] = from[i];
    part[length] = 0;
}

// drive + directory of a split path.
void Prefix(const PathParts& parts, char* prefix) {
    prefix[0] = 0;
    if (parts.hasDrive) AppendText(prefix, parts.drive, PathBufferSize);
    if (parts.hasDirectory) AppendText(prefix, parts.directory, PathBufferSize);
}

// Temporary name `index` beside the destination: its name with the
// extension .$$$ (index 0) or .$01, .$02 ..., valid DOS names on every
// platform.
void TemporaryPath(const PathParts& destination, int index, char* path) {
    Prefix(destination, path);
    AppendText(path, destination.name, PathBufferSize);
    if (index == 0) {
        AppendText(path, TemporaryExtension, PathBufferSize);
        return;
    }
    char extension[5] = {'.', '$', static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10), 0};
    AppendText(path, extension, PathBufferSize);
}

bool SameVersion(const FileVersion& a, const FileVersion& b) {
    if (a.size != b.size || a.sizeHigh != b.sizeHigh) return false;
    for (int i = 0; i < 4; ++i) {
        if (a.marks[i] != b.marks[i]) return false;
    }
    return true;
}

// Makes the temporary file under the first free name; its handle (the
// name in `temporaryPath`), or -1.
FileHandle CreateTemporary(const PathParts& destination, char* temporaryPath) {
    for (int index = 0; index < TemporaryNames; ++index) {
        TemporaryPath(destination, index, temporaryPath);
        FileHandle handle = CreateNewHandle(temporaryPath);
        if (handle == -1) ReportFailure(FailedService, temporaryPath);
        if (handle != NameTaken) return handle;
    }
    char first[PathBufferSize];
    TemporaryPath(destination, 0, first);
    ReportFailure(NamesTaken, first, temporaryPath);
    return -1;
}

// Closes what CopyOneFile opened, source first; true when the destination
// was closed cleanly, so everything written is in it.
bool CloseCopyFiles() {
    CloseFileHandle(copyState.sourceHandle);
    int closed = CloseFileHandle(copyState.destinationHandle);
    FarRelease(copyState.buffer);
    return closed == 0;
}

// An existing read-only destination is refused, as DOS refuses to create
// over it; it stays untouched.
bool Replaceable(const char* destinationPath) {
    int attributes = GetFileAttributes(destinationPath);
    if (attributes == -1) return true;
    if (attributes & AttributeDirectory) {
        ReportFailure(NotAFile, destinationPath);
        return false;
    }
    if (attributes & AttributeReadOnly) {
        ReportFailure(ReadOnlyFile, destinationPath);
        return false;
    }
    return true;
}

// A read or write of a block, reported when it fails (a short write, a
// full disk, is a failure of the write).
bool ReadInto(const char* sourcePath, int32_t* count) {
    *count = ReadBlock(copyState.sourceHandle, copyState.buffer, CopyBlockSize);
    if (*count != -1) return true;
    ReportFailure(FailedService, sourcePath);
    return false;
}

bool WriteFrom(const char* temporaryPath, uint16_t count) {
    if (WriteBlock(copyState.destinationHandle, copyState.buffer, count) != -1) return true;
    ReportFailure(FailedService, temporaryPath);
    return false;
}

// A service's result: true on success, else reported against `name`.
bool Succeeded(int result, const char* name) {
    if (result == 0) return true;
    ReportFailure(FailedService, name);
    return false;
}

// The paths of one copy.
struct CopyPaths {
    const char* source;
    const char* destination;
    const char* temporary;
};

// Fills the open temporary file from the open source: everything read,
// the source found as it was at the start (`before`), the destination's
// marks and the source's stamp given to it and the whole copy committed to
// the disk.  Takes the buffer, and leaves it and both handles to
// CloseCopyFiles; true when the copy is whole.
bool WriteCopy(const CopyPaths& paths, const FileStamp& stamp, const FileVersion& before) {
    copyState.buffer = FarAllocate(CopyBlockSize);
    if (copyState.buffer == NoFarBlock) {
        ReportFailure(NoCopyMemory, paths.source);
        return false;
    }

    // Where the file system can share the source's blocks with the copy
    // (or copy them itself), it does so first; reading and writing go on
    // from where it stopped.
    uint32_t copied = 0;
    if (!Succeeded(ShareFileBlocks(copyState.sourceHandle, copyState.destinationHandle, &copied), paths.temporary))
        return false;

    // Only an empty read ends the loop, so it always closes with a write of
    // length 0, which leaves the end of the file where it is.
    int32_t count;
    do {
        if (!ReadInto(paths.source, &count) || !WriteFrom(paths.temporary, static_cast<uint16_t>(count)))
            return false;
        copied += static_cast<uint32_t>(count);
    } while (count != 0);

    // The source read is the source chosen: as long as it was at the start,
    // and neither written, cut nor re-dated meanwhile.
    FileVersion after;
    if (!Succeeded(GetFileVersion(copyState.sourceHandle, &after), paths.source)) return false;
    if (!SameVersion(before, after) || copied != before.size) {
        ReportFailure(SourceChanged, paths.source);
        return false;
    }
    // The copy takes over what the old driver carried besides its bytes, so
    // that a replaced driver keeps what the user set on it.  The stamp is
    // set after the last write, so the close keeps it; without it the copy
    // would not be the driver as shipped.  The copy is on the disk before it
    // takes the destination's place, so that a power loss leaves the old
    // driver or the new one, never an empty file.
    InheritFileMarks(copyState.destinationHandle, paths.destination);
    return Succeeded(SetFileStamp(copyState.destinationHandle, &stamp), paths.temporary) &&
           Succeeded(CommitFile(copyState.destinationHandle), paths.temporary);
}

// The copy itself; `temporaryPath` (PathBufferSize bytes) receives the name
// of the temporary file, which is removed again on every failure.
int16_t CopyThroughTemporary(const char* sourcePath, const char* destinationPath,
                             char* temporaryPath) {
    copyState.sourceHandle = OpenReadHandle(sourcePath);
    if (!Succeeded(copyState.sourceHandle == -1 ? -1 : 0, sourcePath)) return -1;

    FileStamp stamp;
    FileVersion before;
    bool ready = Succeeded(GetFileStamp(copyState.sourceHandle, &stamp), sourcePath) &&
                 Succeeded(GetFileVersion(copyState.sourceHandle, &before), sourcePath);
    // A file larger than DOS can hold is not a driver DOS could load: it is
    // refused from its size, before a byte of it is read.
    if (ready && before.sizeHigh != 0) {
        ReportFailure(SourceTooLarge, sourcePath);
        ready = false;
    }
    ready = ready && Replaceable(destinationPath);
    if (ready) {
        PathParts destination;
        SplitPath(destinationPath, &destination);
        copyState.destinationHandle = CreateTemporary(destination, temporaryPath);
        // On a failure nothing was made: whatever lies under the names is
        // not the copy's.
        ready = copyState.destinationHandle >= 0;
    }
    if (!ready) {
        CloseFileHandle(copyState.sourceHandle);
        return -1;
    }
    MarkTemporaryFile(temporaryPath);
    CopyPaths paths = {sourcePath, destinationPath, temporaryPath};
    bool written = WriteCopy(paths, stamp, before);
    bool closed = CloseCopyFiles();
    if (written && !closed) ReportFailure(FailedService, temporaryPath);
    if (!closed || !written || !Succeeded(ReplaceFile(temporaryPath, destinationPath), destinationPath)) {
        if (DeleteFile(temporaryPath) != 0) ReportFailure(NotRemoved, temporaryPath);
        return -1;
    }
    return 0;
}

}  // namespace

// Drive, directory, name and extension of a DOS path, each cut to its limit.
void SplitPath(const char* path, PathParts* parts) {
    while (*path == ' ') ++path;
    int length = 0;
    while (length < ScanLimit && path[length] != 0) ++length;

    int at = 0;
    parts->hasDrive = length >= 2 && path[1] == ':';
    CopyPart(parts->drive, path, parts->hasDrive ? 2 : 0, 2);
    if (parts->hasDrive) at = 2;

    int lastPartStart = at;
    for (int i = at; i < length; ++i) {
        if (IsSeparator(path[i])) lastPartStart = i + 1;
    }
    const char* last = path + lastPartStart;
    int lastLength = length - lastPartStart;
    bool dots = (lastLength == 1 && last[0] == '.') ||
                (lastLength == 2 && last[0] == '.' && last[1] == '.');
    int directoryEnd = dots ? length : lastPartStart;
    parts->hasDirectory = directoryEnd > at;
    CopyPart(parts->directory, path + at, directoryEnd - at, 65);
    if (dots) lastLength = 0;

    int dot = -1;
    parts->hasWildcards = false;
    for (int i = 0; i < lastLength; ++i) {
        if (last[i] == '.') dot = i;
        if (last[i] == '*' || last[i] == '?') parts->hasWildcards = true;
    }
    int nameLength = dot == -1 ? lastLength : dot;
    parts->hasName = nameLength > 0;
    CopyPart(parts->name, last, nameLength, 8);
    parts->hasExtension = dot != -1;
    CopyPart(parts->extension, last + nameLength, dot == -1 ? 0 : lastLength - dot, 4);
}

// Each file found is copied onto the one destination, in search order.  A
// destination without a name part names no file to make, so nothing is
// copied to it.
int CopyMatching(const char* sourcePattern, const char* destinationPath) {
    PathParts source;
    PathParts destination;
    SplitPath(sourcePattern, &source);
    SplitPath(destinationPath, &destination);
    if (!destination.hasName) return 0;

    char sourcePrefix[PathBufferSize];
    char target[PathBufferSize];
    Prefix(source, sourcePrefix);
    Prefix(destination, target);
    AppendText(target, destination.name, PathBufferSize);
    if (destination.hasExtension) AppendText(target, destination.extension, PathBufferSize);

    int copied = 0;
    MatchRecord match;
    int found = SearchFirstMatch(sourcePattern, 0, &match);
    // No such file only when the search ran through the folder and found
    // none; a folder that could not be read is a failure of its own, which
    // the search has told.
    if (found == SearchFileNotFound || found == SearchNoMoreFiles) ReportFailure(NotFound, sourcePattern);
    for (; found == 0; found = SearchNextMatch(&match)) {
        char sourcePath[PathBufferSize];
        CopyText(sourcePath, sourcePrefix, PathBufferSize - 1);
        AppendText(sourcePath, match.name, PathBufferSize);
        if (CopyOneFile(sourcePath, target) == 0) ++copied;
    }
    return copied;
}

int16_t CopyOneFile(const char* sourcePath, const char* destinationPath) {
    char temporary[PathBufferSize];
    temporary[0] = 0;
    int16_t result = CopyThroughTemporary(sourcePath, destinationPath, temporary);
    MarkTemporaryFile(0);
    return result;
}

int32_t ReadBlock(FileHandle handle, FarBlock buffer, uint16_t count) {
    return ReadHandle(handle, buffer, count);
}

// A short write is how DOS reports a full disk.
int32_t WriteBlock(FileHandle handle, FarBlock buffer, uint16_t count) {
    int32_t written = WriteHandle(handle, buffer, count);
    return written == count ? written : -1;
}
