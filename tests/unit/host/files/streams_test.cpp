// Text-mode read streams: carriage returns dropped, Ctrl-Z as the end.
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

// One row: the file holds bytes, the stream is moved to offset, count characters are asked for,
// and delivered is what must come back. Offsets count raw file bytes, so offset 4 in "ABC\x1A"
// "DEF" passes the mark and lands on D.
struct StreamCase {
    const char* label;
    std::string bytes;
    uint32_t offset;
    int count;
    std::string delivered;
};

TEST_F(HostFiles, TextStreamsDropCarriageReturnsAndEndAtCtrlZ) {
    std::string large;
    std::string largeText;
    // A carriage return follows the letters at i = 0, 7, ... 1498, 215 of them, so 1715 raw bytes
    // must give 1500 characters. The request for 2000 is larger than both and runs to the end of
    // the file.
    for (int i = 0; i < 1500; ++i) {
        char c = static_cast<char>('a' + i % 26);
        large += c;
        largeText += c;
        if (i % 7 == 0) large += '\r';
    }
    const StreamCase cases[] = {
        {"plain", "0123456789", 3, 6, "345678"},
        {"cr dropped", "TOV\rREN-rest", 0, 6, "TOVREN"},
        {"crlf keeps lf", "A\r\nB", 0, 10, "A\nB"},
        {"ctrl-z ends", "ABC\x1A" "DEF", 0, 10, "ABC"},
        {"seek past ctrl-z", "ABC\x1A" "DEF", 4, 10, "DEF"},
        {"short file", "AB", 3, 6, ""},
        {"shorter than asked", "ABCDE", 3, 6, "DE"},
        {"across buffer ends", large, 0, 2000, largeText},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.label);
        MakeFile("S.COM", c.bytes);
        TextStream* stream = OpenReadStream("s.com");
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(SeekStream(stream, c.offset), 0);
        // One byte longer than the request, so a '#' is left to check even after a full read.
        std::string out(static_cast<size_t>(c.count) + 1, '#');
        int got = ReadStream(stream, &out[0], c.count);
        EXPECT_EQ(out.substr(0, static_cast<size_t>(got)), c.delivered);
        EXPECT_EQ(out[static_cast<size_t>(got)], '#');  // nothing past what it reports
        CloseStream(stream);
    }
}

TEST_F(HostFiles, CtrlZEndsTheStreamUntilASeek) {
    MakeFile("S.COM", "AB\x1A" "CD");
    TextStream* stream = OpenReadStream("S.COM");
    ASSERT_NE(stream, nullptr);
    char out[8];
    EXPECT_EQ(ReadStream(stream, out, 1), 1);
    // Eight are asked for, but only B lies between the position and the mark at offset 2.
    EXPECT_EQ(ReadStream(stream, out, 8), 1);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(ReadStream(stream, out, 8), 0);
    EXPECT_EQ(ReadStream(stream, out, 8), 0);  // stays at its end
    ASSERT_EQ(SeekStream(stream, 0), 0);
    EXPECT_EQ(ReadStream(stream, out, 8), 2);
    EXPECT_EQ(std::string(out, 2), "AB");
    ASSERT_EQ(SeekStream(stream, 1), 0);
    EXPECT_EQ(ReadStream(stream, out, 8), 1);
    EXPECT_EQ(out[0], 'B');
    CloseStream(stream);
}

TEST_F(HostFiles, StreamsLeaveNoHandleBehind) {
    MakeFile("S.COM", "x");
    // A handle kept by each round would pile up, and an open would return null once a limit under
    // 200 was reached; the message gives the round.
    for (int i = 0; i < 200; ++i) {
        TextStream* stream = OpenReadStream("S.COM");
        ASSERT_NE(stream, nullptr) << i;
        CloseStream(stream);
    }
}

}  // namespace
