// The text-mode read streams' seam to the rest of the host layer.
#ifndef TOVREN_PLATFORM_HOST_FILES_STREAMS_H
#define TOVREN_PLATFORM_HOST_FILES_STREAMS_H

// Lets go of every open stream at the end of the program; their handles are
// closed with the others (HostCloseAllFiles).
void HostDropAllStreams();

#endif
