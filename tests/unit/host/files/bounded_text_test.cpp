// The host layer's bounded copies: a text that fits is copied whole; one
// that does not fails without a byte written past its room (a debug build
// stops on it instead).
#include "platform/host/files/bounded_text.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

struct CopyCase {
    const char* label;
    const char* before;  // already in the destination (appends only)
    const char* source;
    bool append;
    bool fits;
    const char* after;  // the destination's text afterwards
};

// Room for 8 bytes with the NUL in each case.
const CopyCase CopyCases[] = {
    {"CopyShort", "", "ABC", false, true, "ABC"},
    {"CopyExactlyFull", "", "ABCDEFG", false, true, "ABCDEFG"},
    {"CopyOneTooLong", "", "ABCDEFGH", false, false, ""},
    {"AppendFits", "C:\\", "SUB", true, true, "C:\\SUB"},
    {"AppendExactlyFull", "C:\\", "SUBD", true, true, "C:\\SUBD"},
    {"AppendOneTooLong", "C:\\", "SUBDI", true, false, "C:\\"},
};

class BoundedCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopy, CopiesWholeOrFailsWithinItsRoom) {
    const CopyCase& test = GetParam();
    struct {
        char text[8];
        char guard[8];
    } room;
    memset(room.guard, 'G', sizeof room.guard);
    strcpy(room.text, test.before);
    bool fits = false;
    auto copy = [&] {
        fits = test.append ? HostAppendText(room.text, test.source) : HostCopyText(room.text, test.source);
    };
    if (test.fits) {
        copy();
        EXPECT_TRUE(fits);
    } else {
        // Only a build without assertions goes on to fail the copy.
        EXPECT_DEBUG_DEATH(copy(), "longer than the room");
        EXPECT_FALSE(fits);
    }
#ifdef NDEBUG
    EXPECT_STREQ(room.text, test.after);
#else
    if (test.fits) EXPECT_STREQ(room.text, test.after);
#endif
    EXPECT_EQ(std::string(room.guard, sizeof room.guard), std::string(8, 'G'));
}

INSTANTIATE_TEST_SUITE_P(Texts, BoundedCopy, ::testing::ValuesIn(CopyCases),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
