// The DOS handle table's seam to the rest of the host layer: the
// descriptor behind a handle, a handle for a descriptor, the open for
// reading that streams share, and the close of everything at the end.
#ifndef TOVREN_PLATFORM_HOST_FILES_HANDLES_H
#define TOVREN_PLATFORM_HOST_FILES_HANDLES_H

#include <stdint.h>
#include <sys/stat.h>

#include "platform/services.h"

const int FirstHandle = 5;  // 0-4 are DOS's standard devices
const int HandleSlots = 32;

// The host descriptor of an open handle, or -1.
int HostHandleFd(FileHandle handle);
// A DOS handle for `fd`, or -1 (and `fd` closed) when the table is full.
FileHandle HostTakeHandle(int fd);
// Opens a DOS file for reading: a descriptor, or -1 with errno set.  With
// `listed`, an entry the folder's listing showed as a plain file of its own
// is opened without a second look.
int HostOpenForReading(const char* name, bool listed);

// For a caller that writes to a handle's descriptor itself: the writes
// gathered for it sent out first (false when they could not all go), and
// the descriptor's new position told afterwards, where gathered writes go
// on.
bool HostFlushGathered(FileHandle handle);
void HostGatheredMovedTo(FileHandle handle, uint64_t offset);

// Closes every handle, stream and search as DOS does at the end of a
// program; nothing is removed.
void HostCloseAllFiles();

// A file DOS sees as read-only.
inline bool HostIsReadOnly(const struct stat& info) { return (info.st_mode & S_IWUSR) == 0; }

#endif
