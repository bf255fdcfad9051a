// The heap's budget for tests, and the blocks it hands out.
#include <string.h>

#include "tests/unit/host/host_fixture.h"

namespace {

// Checks the host heap's accounting through one byte budget that near and far allocations share.
// Each budget test reads the bytes in use first and compares against that baseline, so blocks
// already held elsewhere don't matter, and releases what it took. Setting the budget to -1 before
// and after each test keeps one test's small limit from failing another's allocations.
class HostHeap : public ::testing::Test {
protected:
    void SetUp() override { HostSetHeapBudget(-1); }
    void TearDown() override { HostSetHeapBudget(-1); }
};

TEST_F(HostHeap, BudgetCountsNearAndFarBlocks) {
    long before = HostHeapInUse();
    HostSetHeapBudget(before + 100);
    void* near = HeapAllocate(60);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(HostHeapInUse(), before + 60);
    EXPECT_EQ(FarAllocate(41), NoFarBlock);  // 101 bytes would be too many
    EXPECT_EQ(HostHeapInUse(), before + 60);
    FarBlock far = FarAllocate(40);
    ASSERT_NE(far, NoFarBlock);
    EXPECT_EQ(HostHeapInUse(), before + 100);
    EXPECT_EQ(HeapAllocate(1), nullptr);
    FarRelease(far);
    HeapRelease(near);
    EXPECT_EQ(HostHeapInUse(), before);
}

TEST_F(HostHeap, ResizeKeepsContentsAndFailsWithoutChange) {
    long before = HostHeapInUse();
    HostSetHeapBudget(before + 82);
    char* block = static_cast<char*>(HeapAllocate(41));
    ASSERT_NE(block, nullptr);
    memcpy(block, "first record", 13);
    // The budget equals the new size alone, 82 and not 41 + 82 = 123, so growing must not charge
    // the old and new blocks together.
    char* grown = static_cast<char*>(HeapResize(block, 82));
    ASSERT_NE(grown, nullptr);
    EXPECT_STREQ(grown, "first record");
    EXPECT_EQ(HostHeapInUse(), before + 82);
    EXPECT_EQ(HeapResize(grown, 123), nullptr);
    EXPECT_EQ(HostHeapInUse(), before + 82);
    EXPECT_STREQ(grown, "first record");  // the old block is still there
    char* shrunk = static_cast<char*>(HeapResize(grown, 20));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_STREQ(shrunk, "first record");
    EXPECT_EQ(HostHeapInUse(), before + 20);
    HeapRelease(shrunk);
    HeapRelease(nullptr);
    EXPECT_EQ(HostHeapInUse(), before);
}

TEST_F(HostHeap, LargestDosBlockIsAvailable) {
    FarBlock block = FarAllocate(65024);
    ASSERT_NE(block, NoFarBlock);
    block[0] = 1;
    // Index 65023 is the last of the 65024 bytes, so the two writes touch both ends of the block.
    block[65023] = 2;
    FarRelease(block);
}

}  // namespace
