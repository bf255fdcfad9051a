// Driver installation: every ordinary file matching a pattern copied to one
// destination, byte for byte, with its source's date and time.
#ifndef TOVREN_INSTALL_COPY_H
#define TOVREN_INSTALL_COPY_H

#include <stdint.h>

#include "platform/services.h"

// The size of the copy buffer and of every read request (not 64 KiB).
const uint16_t CopyBlockSize = 65024;

struct PathParts {
    char drive[3];
    char directory[66];
    char name[9];
    char extension[5];
    bool hasDrive;
    bool hasDirectory;
    bool hasName;
    bool hasExtension;
    bool hasWildcards;
};

void SplitPath(const char* path, PathParts* parts);

// Copies every file matching `sourcePattern` to `destinationPath`, in search
// order; the number of files copied completely.
int CopyMatching(const char* sourcePattern, const char* destinationPath);

// 0 when `destinationPath` is a complete copy of `sourcePath` with its stamp,
// -1 on any failure, which leaves an existing destination as it was.
int16_t CopyOneFile(const char* sourcePath, const char* destinationPath);

// One block straight through DOS: bytes read (0 at the end, -1 on an error);
// count when all were written, -1 otherwise.
int32_t ReadBlock(FileHandle handle, FarBlock buffer, uint16_t count);
int32_t WriteBlock(FileHandle handle, FarBlock buffer, uint16_t count);

#endif
