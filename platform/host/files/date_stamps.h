// DOS's packed local date and time stamps of host times, and back.
#ifndef TOVREN_PLATFORM_HOST_FILES_DATE_STAMPS_H
#define TOVREN_PLATFORM_HOST_FILES_DATE_STAMPS_H

#include <time.h>

#include "platform/services.h"

// The DOS stamp of a host time, held to the years DOS can hold (1980 to
// 2107).
FileStamp HostPackStamp(time_t when);
// The stamp `stamp` was read from a file modified at `when`: setting it on
// another file gives that same instant back (HostUnpackStamp).
void HostRememberStamp(const FileStamp& stamp, time_t when);
// The host time of a DOS stamp; (time_t)-1 when it names none.  A local
// time that occurs twice (the hour repeated when daylight-saving time
// ends) is taken at its first occurrence, unless it was read lately.
time_t HostUnpackStamp(const FileStamp& stamp);

#endif
