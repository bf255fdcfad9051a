// DOS date and time stamps from and onto host files.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/host/files/file_helpers.h"
#include "tests/unit/host/host_fixture.h"

namespace {

using HostFiles = HostFolder;

// Checks that a host file's modification time reads back as a packed DOS time and date, and that a
// stamp set through a handle ends up as the host file's own time. The fixture pins the process to
// UTC for each test and then puts the former zone back, so the expected values do not depend on
// the machine's zone. Utc builds host seconds, while Time and Date build the 16-bit words they are
// compared with.
class HostStamps : public HostFolder {
protected:
    std::string savedZone;
    bool hadZone = false;
    void SetUp() override {
        HostFolder::SetUp();
        if (const char* zone = getenv("TZ")) {
            hadZone = true;
            savedZone = zone;
        }
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the changed TZ; conversions are not bound to read the
        // variable again by themselves.
        tzset();
    }
    void TearDown() override {
        if (hadZone) setenv("TZ", savedZone.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        HostFolder::TearDown();
    }
};

time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return timegm(&fields);
}

uint16_t Time(int hour, int minute, int second) {
    // Hours take bits 11 to 15, minutes 5 to 10 and two-second units 0 to 4: 13:45:30 packs as 13,
    // 45 and 15, or 0x6DAF.
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
uint16_t Date(int year, int month, int day) {
    // The year counts from 1980 in seven bits, so 2107 is the last one that fits; 15 July 1994
    // packs as 14, 7 and 15, or 0x1CEF.
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

TEST_F(HostStamps, PackedFromModificationTime) {
    struct Case {
        time_t when;
        uint16_t time;
        uint16_t date;
    };
    const Case cases[] = {
        {Utc(2021, 3, 4, 5, 6, 8), Time(5, 6, 8), Date(2021, 3, 4)},
        {Utc(2021, 3, 4, 5, 6, 9), Time(5, 6, 8), Date(2021, 3, 4)},  // 2-second steps
        {Utc(1980, 1, 1, 0, 0, 0), Time(0, 0, 0), Date(1980, 1, 1)},
        {Utc(2107, 12, 31, 23, 59, 59), Time(23, 59, 58), Date(2107, 12, 31)},
        {Utc(1975, 6, 1, 12, 0, 0), Time(0, 0, 0), Date(1980, 1, 1)},       // clamped
        {Utc(2150, 6, 1, 12, 0, 0), Time(23, 59, 58), Date(2107, 12, 31)},  // clamped
    };
    MakeFile("F.BIN", "x");
    for (const Case& c : cases) {
        struct timespec times[2] = {{c.when, 0}, {c.when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, Host("F.BIN").c_str(), times, 0), 0);
        FileHandle handle = OpenReadHandle("F.BIN");
        ASSERT_GE(handle, 0);
        // Starts from values no case expects, since the 1980 rows want a time of 0 and a zeroed
        // stamp would hide a field left unwritten.
        FileStamp stamp = {1, 1};
        EXPECT_EQ(GetFileStamp(handle, &stamp), 0);
        EXPECT_EQ(stamp.time, c.time) << c.when;
        EXPECT_EQ(stamp.date, c.date) << c.when;
        CloseFileHandle(handle);
    }
}

TEST_F(HostStamps, SetStampSurvivesTheClose) {
    FileHandle handle = CreateWriteHandle("COPY.BIN");
    ASSERT_GE(handle, 0);
    Write(handle, "data");
    FileStamp stamp = {Time(13, 45, 30), Date(1994, 7, 15)};
    // The stamp follows the write on the same open handle, so neither the written data nor the
    // close may put the present time over it.
    EXPECT_EQ(SetFileStamp(handle, &stamp), 0);
    EXPECT_EQ(CloseFileHandle(handle), 0);
    struct stat info;
    ASSERT_EQ(stat(Host("COPY.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, Utc(1994, 7, 15, 13, 45, 30));

    handle = OpenReadHandle("COPY.BIN");
    FileStamp back;
    ASSERT_EQ(GetFileStamp(handle, &back), 0);
    EXPECT_EQ(back.time, stamp.time);
    EXPECT_EQ(back.date, stamp.date);
    CloseFileHandle(handle);
    EXPECT_EQ(GetFileStamp(handle, &back), -1);
    EXPECT_EQ(SetFileStamp(handle, &stamp), -1);
}

}  // namespace
