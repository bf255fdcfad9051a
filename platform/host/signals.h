// Holding off the signals that end the run, for the host layer's steps
// that must not be cut in two.
#ifndef TOVREN_PLATFORM_HOST_SIGNALS_H
#define TOVREN_PLATFORM_HOST_SIGNALS_H

#include <signal.h>

// Holds off the signals whose handlers end the run (and remove the files
// recorded for it), while a file is made and recorded; the mask before the
// hold goes into `before`, for HostReleaseEndingSignals to put back.  A
// signal that comes meanwhile is taken when the mask is put back.
void HostHoldEndingSignals(sigset_t* before);
void HostReleaseEndingSignals(const sigset_t* before);

#endif
