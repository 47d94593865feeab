// Host memory blocks: contents, uniqueness, exact live counts, and the loud
// end of a caller that frees wrongly.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "scratch_file.h"

namespace {

using namespace kernel_test;

// Checks the host's allocator through three things a caller can observe: the bytes of a new block,
// the kernel's counters, and the end of the process after a wrong free. Counters, block limit and
// tracking switch are kernel state that outlasts a single call, so the tests compare counts with a
// snapshot and put the limit and the switch back before they finish. Blocks are freed before the
// last counts are taken, because a block left live would shift them.
bool allBytesAre(const void* block, size_t n, unsigned char value) {
    auto* p = static_cast<const unsigned char*>(block);
    // An empty range answers true, as there is no byte to differ.
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value) return false;
    return true;
}

TEST(KernelMemoryBlocks, NewBlocksAreFilledUnlessAskedClear) {
    for (uint32_t size : {1u, 7u, 40u, 4096u, 100000u}) {
        SCOPED_TRACE(size);
        void* plain = hostAlloc(size);
        void* cleared = hostAllocEx(size, HOST_ALLOC_ZERO);
        void* notCleared = hostAllocEx(size, 0);
        ASSERT_TRUE(plain && cleared && notCleared);
        // Memory not asked for as zero holds 0xA5 in every byte, and flags of 0 in hostAllocEx
        // behave like plain hostAlloc.
        EXPECT_TRUE(allBytesAre(plain, size, 0xA5));
        EXPECT_TRUE(allBytesAre(cleared, size, 0));
        EXPECT_TRUE(allBytesAre(notCleared, size, 0xA5));
        hostFree(plain);
        hostFree(cleared);
        hostFree(notCleared);
    }
}

TEST(KernelMemoryBlocks, EmptyBlocksAreValidAndUnique) {
    KernelCounters before = kernelCounters();
    void* a = hostAlloc(0);
    void* b = hostAlloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // A block of no bytes still counts as a live block and needs its own free; freeing null is
    // accepted and changes no count.
    EXPECT_EQ(kernelCounters().liveBlocks, before.liveBlocks + 2);
    hostFree(a);
    hostFree(b);
    hostFree(nullptr);
    EXPECT_EQ(kernelCounters().liveBlocks, before.liveBlocks);
}

TEST(KernelMemoryBlocks, LiveAndPeakBytesAreExact) {
    // A reset sets allocations to 0 and lowers the peak to the bytes now live, so the exact
    // figures below don't depend on earlier tests.
    kernelResetCounters();
    KernelCounters start = kernelCounters();
    EXPECT_EQ(start.peakBytes, start.liveBytes);
    EXPECT_EQ(start.allocations, 0u);
    void* a = hostAlloc(1000);
    void* b = hostAllocEx(24, HOST_ALLOC_ZERO);
    KernelCounters mid = kernelCounters();
    EXPECT_EQ(mid.liveBlocks, start.liveBlocks + 2);
    // Sizes count as requested, without overhead: 1000 + 24 = 1024. After a is freed and c
    // allocated, 24 + 10 = 34 remain.
    EXPECT_EQ(mid.liveBytes, start.liveBytes + 1024);
    EXPECT_EQ(mid.peakBytes, start.liveBytes + 1024);
    EXPECT_EQ(mid.allocations, 2u);
    hostFree(a);
    void* c = hostAlloc(10);
    KernelCounters late = kernelCounters();
    EXPECT_EQ(late.liveBytes, start.liveBytes + 34);
    EXPECT_EQ(late.peakBytes, start.liveBytes + 1024);  // the peak stays
    kernelResetCounters();
    EXPECT_EQ(kernelCounters().peakBytes, late.liveBytes);
    EXPECT_EQ(kernelCounters().liveBlocks, late.liveBlocks);  // live counts survive a reset
    hostFree(b);
    hostFree(c);
    EXPECT_EQ(kernelCounters().liveBytes, start.liveBytes);
}

TEST(KernelMemoryBlocks, BlocksAboveTheLimitAreRefused) {
    // Setting a limit answers the one it replaces. The limit itself is still allowed: 4096 bytes
    // fit and 4097 are refused with null.
    uint64_t old = kernelSetBlockLimit(4096);
    EXPECT_EQ(old, uint64_t{1} << 30);
    void* fits = hostAlloc(4096);
    EXPECT_NE(fits, nullptr);
    EXPECT_EQ(hostAlloc(4097), nullptr);
    EXPECT_EQ(hostAllocEx(0xFFFFFFFFu, HOST_ALLOC_ZERO), nullptr);
    hostFree(fits);
    // 0 means the default, not a limit of nothing: this call answers the 4096 it removes, and the
    // next shows that 2^30 is back in force.
    EXPECT_EQ(kernelSetBlockLimit(0), 4096u);
    EXPECT_EQ(kernelSetBlockLimit(0), uint64_t{1} << 30);
}

TEST(KernelMemoryBlocks, CountsStayExactAcrossThreads) {
    KernelCounters before = kernelCounters();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 1 to 97 bytes, shifted by the thread's number so that the threads
                // mix different sizes at the same step.
                blocks.push_back(hostAlloc(static_cast<uint32_t>(1 + (i + t) % 97)));
                // Every third block is freed at once and the others at the thread's end, so
                // allocations and frees from different threads overlap.
                if (i % 3 == 0) {
                    hostFree(blocks.back());
                    blocks.pop_back();
                }
            }
            for (void* b : blocks) hostFree(b);
        });
    }
    for (auto& t : threads) t.join();
    KernelCounters after = kernelCounters();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
    EXPECT_EQ(after.allocations - before.allocations, 8u * 2000u);
}

// While tracked, a block answers the room from any of its bytes to its
// end; past its end, after its free and untracked, nothing holds a pointer.
TEST(KernelMemoryBlocks, TrackedBlocksAnswerTheRoomToTheirEnd) {
    const int32_t was = kernelTrackBlocks(1);
    auto* untracked = static_cast<uint8_t*>(hostAlloc(16));
    // Switching tracking off and on forgets the blocks recorded so far: the 16-byte block was
    // allocated while tracked, yet has no room to report below. It can still be freed normally.
    kernelTrackBlocks(0);
    kernelTrackBlocks(1);
    auto* block = static_cast<uint8_t*>(hostAlloc(100));
    auto* empty = static_cast<uint8_t*>(hostAlloc(0));
    ASSERT_TRUE(untracked && block && empty);
    EXPECT_EQ(kernelBlockRoom(block), 100);
    // Room is the size less the offset: 100 - 37 = 63. The end itself lies outside the block, so
    // an empty block answers -1 even for its own start.
    EXPECT_EQ(kernelBlockRoom(block + 37), 63);
    EXPECT_EQ(kernelBlockRoom(block + 99), 1);
    EXPECT_EQ(kernelBlockRoom(block + 100), -1);
    EXPECT_EQ(kernelBlockRoom(block - 1), -1);
    EXPECT_EQ(kernelBlockRoom(empty), -1);
    EXPECT_EQ(kernelBlockRoom(untracked), -1);
    hostFree(block);
    EXPECT_EQ(kernelBlockRoom(block), -1);
    hostFree(empty);
    hostFree(untracked);
    kernelTrackBlocks(was);
}

#if GTEST_HAS_DEATH_TEST
TEST(KernelMemoryBlocksDeath, WrongFreesEndTheProcess) {
    // The threadsafe style runs the test program again for each death check, so the process that
    // ends is a child and this one carries on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The stray write itself goes unnoticed; the damage is found when the block is freed.
    EXPECT_DEATH(
        {
            auto* block = static_cast<unsigned char*>(hostAlloc(16));
            block[16] = 0;  // one byte past the end
            hostFree(block);
        },
        "past the block's end");
    // The pointer sits 32 bytes into the array, so memory just before it still belongs to the
    // array when the kernel examines it.
    EXPECT_DEATH(
        {
            static uint64_t notABlock[8] = {};
            hostFree(&notABlock[4]);
        },
        "not a host block");
}
#endif

}  // namespace
