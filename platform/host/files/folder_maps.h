// The name maps of folders, and the lookup of a DOS name among a folder's
// entries through them.
#ifndef TOVREN_PLATFORM_HOST_FILES_FOLDER_MAPS_H
#define TOVREN_PLATFORM_HOST_FILES_FOLDER_MAPS_H

struct NameMap;

// The existing entry of `folder` that is DOS's `name` (its upper-case
// spelling when there is one, else the first spelling of the folder's
// order), or `name` in upper case; into `entry`, its kind into `type` when
// given.  False when `name` is longer than a DOS name.
bool HostFindEntry(int folder, const char* name, char (&entry)[13], unsigned char* type = nullptr);
// The layer made, or took away, an entry of `folder`: its map follows.
void HostNoteEntry(int folder, const char* name, unsigned char type);
void HostForgetEntry(int folder, const char* name);

// Lets go of a folder's map (`*map` becomes null).
void HostDropFolderMap(NameMap** map);
// Lets go of a map whose reading a terminate answer cut short, and of the
// listing a lookup was reading then.
void HostDropMapInProgress();

#endif
