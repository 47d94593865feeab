// The fault plan: the nth call of a kind fails once, in the way its kind
// says, wherever it comes from.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/host_kernel.h"
#include "scratch_file.h"

namespace {

using namespace kernel_test;

// Each test works on its own 100-byte file in which the byte at offset n has the value n, so data
// read back also shows the position it was read from.
class KernelFaultPlan : public ::testing::Test {
protected:
    void SetUp() override { name = folder.write("a.bin", countingBytes(100)); }
    // Opened for both reading and writing, so one handle serves the read, write and seek faults
    // alike.
    int32_t openForUpdate() { return hostOpen(name.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_READ); }

    ScratchFolder folder;
    std::string name;
    FaultPlanGuard clearPlan;
};

// hostAlloc, hostAllocEx and hostAllocBitmap share one count: they make allocations 1, 2 and 3
// here, so the plan for the fourth hits the next hostAlloc. hostInitBitmap only describes and does
// not count.
TEST_F(KernelFaultPlan, TheNthAllocationFailsOnceWhicheverOperationMakesIt) {
    kernelPlanFault(KERNEL_FAULT_ALLOC, 4);
    void* a = hostAlloc(8);
    void* b = hostAllocEx(8, HOST_ALLOC_ZERO);
    HostBitmap bm;
    ASSERT_EQ(hostInitBitmap(&bm, 2, 2, 8), 1);
    EXPECT_EQ(hostAllocBitmap(&bm, 1), 1);  // the third allocation
    EXPECT_EQ(kernelFaultFired(), 0);
    void* fourth = hostAlloc(8);
    EXPECT_EQ(fourth, nullptr);
    EXPECT_EQ(kernelFaultFired(), 1);
    void* fifth = hostAlloc(8);
    EXPECT_NE(fifth, nullptr);  // once only
    EXPECT_EQ(kernelFaultFired(), 1);
    hostFree(a);
    hostFree(b);
    hostFree(fifth);
    hostFreeBitmap(&bm);

    // Each pass lets a different operation meet the fault as its first allocation. The
    // hostInitBitmap between the plan and the call must not use it up. A new plan also starts the
    // fired count afresh, which is why each pass expects 1 again.
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        KernelCounters before = kernelCounters();
        kernelPlanFault(KERNEL_FAULT_ALLOC, 1);
        HostBitmap other;
        ASSERT_EQ(hostInitBitmap(&other, 2, 2, 8), 1);
        bool failed = which == 0   ? hostAlloc(1) == nullptr
                      : which == 1 ? hostAllocEx(1, HOST_ALLOC_ZERO) == nullptr
                                   : hostAllocBitmap(&other, 1) == 0;
        EXPECT_TRUE(failed);
        EXPECT_EQ(kernelFaultFired(), 1);
        // A failed allocation leaves nothing live.
        EXPECT_EQ(kernelCounters().liveBlocks, before.liveBlocks);
        EXPECT_EQ(kernelCounters().liveBitmaps, before.liveBitmaps);
    }
}

TEST_F(KernelFaultPlan, OpenFailsWithoutAHandle) {
    KernelCounters before = kernelCounters();
    kernelPlanFault(KERNEL_FAULT_OPEN, 2);
    int32_t first = openForUpdate();
    EXPECT_GE(first, 0);
    EXPECT_EQ(openForUpdate(), -1);
    EXPECT_EQ(kernelFaultFired(), 1);
    // Only the first open is counted; the failed one has left no handle behind.
    EXPECT_EQ(kernelCounters().openHandles, before.openHandles + 1);
    int32_t third = openForUpdate();
    EXPECT_GE(third, 0);
    hostClose(first);
    hostClose(third);
}

// Half is rounded down: of 11 bytes asked for, 5 arrive, offsets 0 to 4, and the rest of the
// buffer stays untouched. The file position moves by those 5 only, so the next read carries on at
// offset 5 without a gap.
TEST_F(KernelFaultPlan, ReadDeliversHalfAndMovesOnlyThatFar) {
    int32_t h = openForUpdate();
    ASSERT_GE(h, 0);
    kernelPlanFault(KERNEL_FAULT_READ, 1);
    std::vector<unsigned char> buffer(11, 0xEE);
    EXPECT_EQ(hostRead(h, buffer.data(), 11), 5u);
    EXPECT_EQ(buffer[4], 4);
    EXPECT_EQ(buffer[5], 0xEE);
    EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_CUR), 5);
    EXPECT_EQ(hostRead(h, buffer.data(), 11), 11u);
    EXPECT_EQ(buffer[0], 5);
    hostClose(h);
}

// The first write passes in full and the second stores 4 of its 9 bytes, so the position ends at
// 10 + 4 = 14. Offset 13 is the last byte overwritten, and offset 14 still has its old value.
TEST_F(KernelFaultPlan, WriteStoresHalf) {
    int32_t h = openForUpdate();
    ASSERT_GE(h, 0);
    std::vector<unsigned char> ones(10, 1);
    kernelPlanFault(KERNEL_FAULT_WRITE, 2);
    EXPECT_EQ(hostWrite(h, ones.data(), 10), 10u);
    EXPECT_EQ(hostWrite(h, ones.data(), 9), 4u);
    EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_CUR), 14);
    hostClose(h);
    auto bytes = ScratchFolder::read(name);
    EXPECT_EQ(bytes[13], 1);
    EXPECT_EQ(bytes[14], 14);
}

TEST_F(KernelFaultPlan, SeekFailsWithoutMoving) {
    int32_t h = openForUpdate();
    ASSERT_GE(h, 0);
    ASSERT_EQ(hostSeek(h, 40, HOST_SEEK_SET), 40);
    kernelPlanFault(KERNEL_FAULT_SEEK, 1);
    EXPECT_EQ(hostSeek(h, 10, HOST_SEEK_SET), -1);
    EXPECT_EQ(kernelFaultFired(), 1);
    // The plan is spent by now, so this seek works and can report that the position is still 40.
    EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_CUR), 40);
    hostClose(h);
}

TEST_F(KernelFaultPlan, OtherKindsAndClearedPlansDoNotFire) {
    int32_t h = openForUpdate();
    ASSERT_GE(h, 0);
    unsigned char b[4];
    // A plan for writes must be left alone by the read, the seek and the allocation that follow.
    kernelPlanFault(KERNEL_FAULT_WRITE, 1);
    EXPECT_EQ(hostRead(h, b, 4), 4u);
    EXPECT_EQ(hostSeek(h, 0, HOST_SEEK_SET), 0);
    void* block = hostAlloc(4);
    EXPECT_NE(block, nullptr);
    hostFree(block);
    EXPECT_EQ(kernelFaultFired(), 0);
    kernelPlanFault(KERNEL_FAULT_READ, 1);
    // Planning no fault cancels the pending one, so the next read is complete.
    kernelPlanFault(KERNEL_FAULT_NONE, 0);
    EXPECT_EQ(hostRead(h, b, 4), 4u);
    // A count of 0 names no call at all, so nothing fires.
    kernelPlanFault(KERNEL_FAULT_READ, 0);
    EXPECT_EQ(hostRead(h, b, 4), 4u);
    EXPECT_EQ(kernelFaultFired(), 0);
    hostClose(h);
}

// The threads make 8 x 500 = 4000 allocations between them, so number 1777 is reached however they
// interleave. Which thread meets it is left open; the test asks only that exactly one does. A
// count that was not kept atomically could skip the number or hit it twice.
TEST_F(KernelFaultPlan, CallsFromAllThreadsCountAndExactlyOneFails) {
    constexpr int kThreads = 8, kEach = 500;
    kernelPlanFault(KERNEL_FAULT_ALLOC, 1777);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                void* p = hostAlloc(16);
                if (!p) ++failures;
                hostFree(p);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(kernelFaultFired(), 1);
}

}  // namespace

namespace {

using namespace kernel_test;

// Reads and writes on a handle whose last seek failed are counted, until a
// seek from the start or the end succeeds; another handle is not affected.
TEST_F(KernelFaultPlan, ReadsAndWritesAfterAFailedSeekAreCounted) {
    const int32_t file = openForUpdate();
    const int32_t other = openForUpdate();
    ASSERT_GE(file, 0);
    ASSERT_GE(other, 0);
    uint8_t byte = 0;
    // Starting from zero lets the counter be compared with absolute values below.
    kernelResetCounters();
    kernelPlanFault(KERNEL_FAULT_SEEK, 1);
    EXPECT_EQ(hostSeek(file, 10, HOST_SEEK_SET), -1);
    EXPECT_EQ(hostRead(file, &byte, 1), 1u);
    EXPECT_EQ(hostWrite(file, &byte, 1), 1u);
    EXPECT_EQ(hostRead(other, &byte, 1), 1u);
    // The position is 3 because the failed seek left it at 0, the read and the write moved it by 1
    // each, and this step adds 1.
    EXPECT_EQ(hostSeek(file, 1, HOST_SEEK_CUR), 3);  // relative: still unplaced
    EXPECT_EQ(hostRead(file, &byte, 1), 1u);
    KernelCounters counters{};
    kernelGetCounters(&counters);
    // The three are the read and the write right after the failure and the read after the relative
    // seek. The read on the other handle is not among them.
    EXPECT_EQ(counters.ioAfterFailedSeek, 3u);
    EXPECT_EQ(hostSeek(file, 0, HOST_SEEK_SET), 0);
    EXPECT_EQ(hostRead(file, &byte, 1), 1u);
    kernelGetCounters(&counters);
    EXPECT_EQ(counters.ioAfterFailedSeek, 3u);
    hostClose(file);
    hostClose(other);
}

}  // namespace
