// The host layer's one write-everything loop: short writes and EINTR go on,
// a write that takes nothing or fails otherwise ends it, and the bytes
// written are what the calls took.
#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/write_all.h"

namespace {

// What each successive call answers: bytes taken (at most what is asked),
// or -1 with the error.
struct Answer {
    ssize_t taken;
    int error;
};
std::vector<Answer> answers;
size_t nextAnswer;
std::string written;

ssize_t Scripted(int, const void* bytes, size_t count) {
    Answer answer = nextAnswer < answers.size() ? answers[nextAnswer++] : Answer{static_cast<ssize_t>(count), 0};
    if (answer.taken < 0) {
        errno = answer.error;
        return -1;
    }
    size_t taken = static_cast<size_t>(answer.taken) < count ? static_cast<size_t>(answer.taken) : count;
    written.append(static_cast<const char*>(bytes), taken);
    return static_cast<ssize_t>(taken);
}

TEST(WriteAll, GoesOnAfterShortWritesAndInterruptionsAndStopsOnNothingOrAFailure) {
    struct Case {
        const char* label;
        std::vector<Answer> answers;
        size_t done;   // bytes written of the ten
        int error;     // errno after a stop (-1: not looked at)
    };
    const Case cases[] = {
        {"all at once", {}, 10, -1},
        {"short writes", {{3, 0}, {1, 0}, {4, 0}}, 10, -1},
        {"interrupted", {{-1, EINTR}, {2, 0}, {-1, EINTR}}, 10, -1},
        {"nothing taken", {{4, 0}, {0, 0}}, 4, 0},
        {"a full disk", {{6, 0}, {-1, ENOSPC}}, 6, ENOSPC},
        {"a failure at once", {{-1, EIO}}, 0, EIO},
        {"a failure after an interruption", {{-1, EINTR}, {-1, EBADF}}, 0, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        answers = c.answers;
        nextAnswer = 0;
        written.clear();
        errno = 12345;
        size_t done = HostWriteAll(Scripted, 1, "0123456789", 10);
        EXPECT_EQ(c.done, done);
        EXPECT_EQ(std::string("0123456789").substr(0, c.done), written);
        if (c.error >= 0) {
            EXPECT_EQ(c.error, errno);
        }
    }
}

TEST(WriteAll, NothingToWriteMakesNoCall) {
    answers = {{-1, EIO}};
    nextAnswer = 0;
    EXPECT_EQ(0u, HostWriteAll(Scripted, 1, "", 0));
    EXPECT_EQ(0u, nextAnswer);
}

}  // namespace
