// The seams of the host layer, gathered for the sources that still include
// them as one: each lives in a header of its own now (console.h,
// owned_files.h, signals.h, startup.h), which new code includes directly.
#ifndef TOVREN_PLATFORM_HOST_INTERNAL_H
#define TOVREN_PLATFORM_HOST_INTERNAL_H

#include "platform/host/console.h"
#include "platform/host/owned_files.h"
#include "platform/host/signals.h"
#include "platform/host/startup.h"

#endif
