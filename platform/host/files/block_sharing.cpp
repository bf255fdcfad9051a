// The copy's fast way on the host: before the copy reads and writes, the
// file system is asked to put the source's bytes into the copy itself.  A
// file system that shares blocks between files (XFS with reflink, btrfs)
// makes the copy share the source's blocks in one step (FICLONE); else
// copy_file_range(2) copies inside the kernel, sharing blocks where it can,
// and is called until it reports the source's end.  Where neither is
// offered (another file system for either file, no support, a file it
// refuses), before the first byte or midway, the reads and writes go on
// from the offset reached.  The failures that mean the same as they do for
// a write keep that meaning: EIO and the like raise the disk-error dialog
// inside the call (syscalls.def), a full disk or a file past the size limit
// fails the copy.
#include <errno.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/files/handles.h"
#include "platform/host/syscalls.h"
#include "platform/host/testing.h"
#include "platform/services.h"

namespace {

bool readWriteOnly = false;

// What a step answers: done (the copy is whole, or as far as it goes),
// declined (not offered here: the next way takes over), or failed.
enum Outcome { Done, Declined, Failed };

// The failures that say only that this way is not offered for these files.
bool Declines(int error) {
    switch (error) {
        case EXDEV:
        case EOPNOTSUPP:
        case EINVAL:
        case ENOSYS:
        case EPERM:
        case ENOTTY:
        case EBADF:
            return true;
        default:
            return false;
    }
}

// The blocks of the whole source shared with the empty copy; both files are
// then positioned after the last byte.
Outcome Clone(int from, int to, uint64_t* reached) {
    if (SysFiclone(to, from) != 0) return Declines(errno) ? Declined : Failed;
    struct stat info;
    if (SysFstat(to, &info) != 0) return Failed;
    off_t end = info.st_size;
    if (SysLseek(from, end, SEEK_SET) != end || SysLseek(to, end, SEEK_SET) != end) return Failed;
    *reached = static_cast<uint64_t>(end);
    return Done;
}

// copy_file_range until the source's end; `*reached` follows every piece,
// so that a way declined midway leaves the offset the reads go on from.
Outcome CopyRange(int from, int to, uint64_t* reached) {
    const size_t Piece = size_t{1} << 30;
    for (;;) {
        ssize_t done = SysCopyFileRange(to, from, Piece);
        if (done == 0) return Done;
        if (done < 0) return Declines(errno) ? Declined : Failed;
        *reached += static_cast<uint64_t>(done);
    }
}

}  // namespace

void HostCopyByReadAndWrite(bool only) { readWriteOnly = only; }

int ShareFileBlocks(FileHandle source, FileHandle destination, uint32_t* shared) {
    *shared = 0;
    int from = HostHandleFd(source);
    int to = HostHandleFd(destination);
    if (from < 0 || to < 0 || !HostFlushGathered(destination)) return -1;
    if (readWriteOnly) return 0;
    uint64_t reached = 0;
    Outcome outcome = Clone(from, to, &reached);
    if (outcome == Declined) outcome = CopyRange(from, to, &reached);
    if (outcome == Failed) return -1;
    // A copy DOS cannot describe fails as the copy would fail at its end.
    if (reached > UINT32_MAX) return -1;
    HostGatheredMovedTo(destination, reached);
    *shared = static_cast<uint32_t>(reached);
    return 0;
}
