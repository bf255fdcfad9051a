// Directory searches' seam to the rest of the host layer: the hand-over of
// the file a search's latest match opened to the open that follows it, and
// the end of every search.
#ifndef TOVREN_PLATFORM_HOST_FILES_SEARCH_H
#define TOVREN_PLATFORM_HOST_FILES_SEARCH_H

#include "platform/services.h"

struct HostEntry;

// The descriptor the latest match left for `entry`, or -1 (and the
// descriptor let go) when the entry is not the one matched.
int HostTakePendingOpen(const HostEntry& entry);
// The same for the match's own name as the match gave it, the way a scan
// opens what it finds: a bare name is an entry of the current directory,
// and while that folder's map is the search's, the name is the matched
// entry there.  -1 (and the descriptor kept) for any other name.
int HostTakeMatchedOpen(const char* name);

// The date and time of the latest match of the record's search, packed
// only now (a search leaves the record's own words 0); 0 when the search
// has ended.
FileStamp HostMatchStamp(const MatchRecord& record);

// Ends every search (their folders and maps let go).
void HostResetSearches();

#endif
