// Directory searches' seam to the rest of the host layer: the hand-over of
// the file a search's latest match opened to the open that follows it, what
// the record leaves out (worked out when asked), and the end of every
// search.
#ifndef TOVREN_PLATFORM_HOST_FILES_SEARCH_H
#define TOVREN_PLATFORM_HOST_FILES_SEARCH_H

#include "platform/services.h"

struct HostEntry;

// The descriptor the latest match left for `entry`, or -1 (and the
// descriptor let go) when the entry is not the one matched.  The descriptor
// was opened without following a link and without waiting on a FIFO, but
// its kind was not looked at: the directory read said "regular file".
int HostTakePendingOpen(const HostEntry& entry);
// The same for the match's own name as the match gave it, the way a scan
// opens what it finds: a bare name is an entry of the current directory,
// and while that folder is the search's, the name is the matched entry
// there.  -1 (and the descriptor kept) for any other name.
int HostTakeMatchedOpen(const char* name);

// What DOS's record also holds of the latest match of the record's search,
// worked out only now from the file itself (the record leaves them 0 for a
// file): its attribute, size and packed date and time.  False when the
// search has ended or the file's status cannot be read.
struct MatchDetails {
    uint8_t attribute;
    uint32_t size;
    FileStamp stamp;
};
bool HostMatchDetails(const MatchRecord& record, MatchDetails* details);

// The layer changed an entry of `folder`, or let the folder go: a match's
// descriptor there serves no open any more.
void HostFolderChanged(int folder);

// How many times a search has told that its folder could not be read (at
// its start or midway), since the program started: a caller that found no
// match tells nothing more when this has grown meanwhile, the search ran
// short of the folder's end and its own reason is the one.
int HostSearchFailuresTold();

// Ends every search (their folders let go).
void HostResetSearches();

#endif
