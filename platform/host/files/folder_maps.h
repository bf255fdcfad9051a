// The name maps of folders, and the lookup of a DOS name among a folder's
// entries through them.
#ifndef TOVREN_PLATFORM_HOST_FILES_FOLDER_MAPS_H
#define TOVREN_PLATFORM_HOST_FILES_FOLDER_MAPS_H

struct NameMap;

// The existing entry of `folder` that is DOS's `name` (an exact match
// first, then any visible entry equal without case), or `name`; into
// `entry`, its kind into `type` when given.  A held folder answers from its
// name map once it has one.  False when `name` is longer than a DOS name.
bool HostFindEntry(int folder, const char* name, char (&entry)[13], unsigned char* type = nullptr);
// The name map of a held folder, built now if it has none (and `build`);
// null for a folder the layer does not hold, or when it cannot be read.
// The map belongs to the folder: HostHoldNameMap to keep it.
NameMap* HostFolderNameMap(int folder, bool build);
// A map of any folder's entries from one directory read, with one
// reference for the caller; null when it cannot be read.
NameMap* HostReadNameMap(int folder);
// A map of any folder that is filled as it is read on (HostNameMapReadOn),
// with one reference for the caller; null when the folder cannot be listed.
NameMap* HostStartNameMap(int folder);
// The same, and for a held folder its map from now on (a lookup there reads
// the rest of the folder first).
NameMap* HostRefreshNameMap(int folder);
// Reads the next entry of the folder into a map being filled; false at the
// end of the folder, or when it cannot be read on (the map is then broken).
bool HostNameMapReadOn(NameMap* map);
// Reads the rest of the folder into the map; false when it is broken.
bool HostCompleteNameMap(NameMap* map);
// The layer made, or took away, an entry of `folder`: its map follows.
void HostNoteEntry(int folder, const char* name, unsigned char type);
void HostForgetEntry(int folder, const char* name);

// Lets go of a folder's map (`*map` becomes null).
void HostDropFolderMap(NameMap** map);
// The same for a map still being read, which holds its folder's listing.
void HostDropUnfinishedMap(NameMap** map);
// Lets go of a map whose reading a terminate answer cut short.
void HostDropMapInProgress();

#endif
