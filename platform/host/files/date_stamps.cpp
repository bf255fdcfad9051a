// The DOS date rule: a file's time as DOS holds it, packed local date and
// time in two words with even seconds, for the years 1980 to 2107 (earlier
// times read as 1 January 1980, later ones as the last moment DOS can
// hold).  Unpacking is where the local time can be ambiguous: in the hour
// repeated when daylight-saving time ends, a stamp names two instants.  The
// stamps read lately are remembered with their instants, so that a stamp
// read from one file and set on another gives the very same instant; any
// other stamp in the repeated hour is taken at its first occurrence.
#include "platform/host/files/date_stamps.h"

#include <string.h>
#include <time.h>

namespace {

// The latest time packed, as files written together share one: the local
// time of an instant changes only when the zone is read again, which only
// mktime does here (HostUnpackStamp), and that forgets it.
struct {
    bool valid;
    time_t when;
    FileStamp stamp;
} lastPacked;

FileStamp PackLocal(time_t when) {
    struct tm local;
    FileStamp stamp = {0, static_cast<uint16_t>((1 << 5) | 1)};
    if (localtime_r(&when, &local) == nullptr) return stamp;
    int year = local.tm_year + 1900;
    if (year < 1980) return stamp;
    if (year > 2107) {
        stamp.time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        stamp.date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return stamp;
    }
    int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
    stamp.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
    stamp.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return stamp;
}

// The instants of the stamps read lately, so that a stamp read from one
// file and set on another gives the same instant even when the local time
// it packs is ambiguous (the hour repeated when daylight-saving time ends).
const int RememberedStamps = 4;
struct {
    FileStamp stamp;
    time_t when;
} rememberedStamps[RememberedStamps];
int nextRemembered = 0;

bool SameStamp(const FileStamp& a, const FileStamp& b) { return a.time == b.time && a.date == b.date; }

}  // namespace

FileStamp HostPackStamp(time_t when) {
    if (lastPacked.valid && lastPacked.when == when) return lastPacked.stamp;
    FileStamp stamp = PackLocal(when);
    lastPacked.valid = true;
    lastPacked.when = when;
    lastPacked.stamp = stamp;
    return stamp;
}

void HostRememberStamp(const FileStamp& stamp, time_t when) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr) return;
    // The instant of the packed value: DOS keeps even seconds.
    rememberedStamps[nextRemembered].stamp = stamp;
    rememberedStamps[nextRemembered].when = when - (local.tm_sec > 59 ? 0 : local.tm_sec % 2);
    nextRemembered = (nextRemembered + 1) % RememberedStamps;
}

time_t HostUnpackStamp(const FileStamp& stamp) {
    for (int i = 0; i < RememberedStamps; ++i) {
        int at = (nextRemembered + RememberedStamps - 1 - i) % RememberedStamps;
        if (rememberedStamps[at].when != 0 && SameStamp(rememberedStamps[at].stamp, stamp))
            return rememberedStamps[at].when;
    }
    struct tm local;
    memset(&local, 0, sizeof local);
    local.tm_year = (stamp.date >> 9) + 80;
    local.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
    local.tm_mday = stamp.date & 0x1F;
    local.tm_hour = stamp.time >> 11;
    local.tm_min = (stamp.time >> 5) & 0x3F;
    local.tm_sec = (stamp.time & 0x1F) * 2;
    local.tm_isdst = -1;
    lastPacked.valid = false;
    time_t when = mktime(&local);
    if (when == static_cast<time_t>(-1)) return when;
    // A local time that occurs twice is taken at its first occurrence.
    time_t earlier = when - 3600;
    FileStamp again = HostPackStamp(earlier);
    if (SameStamp(again, stamp)) return earlier;
    return when;
}
