// ByteRange on its own: it serves the selected bytes and nothing outside
// them or past the file's end, whatever else moves the file; a read hook's
// claim is believed only up to what was asked; a failed seek or short read
// ends the range for good with its status.
#include "host/byte_range.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/leak_checked_test.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFileSize = 1000;

Bytes fileBytes() {
    Bytes b(kFileSize);
    for (uint32_t i = 0; i < kFileSize; ++i) b[i] = uint8_t(i * 7 + i / 256);
    return b;
}

Bytes slice(const Bytes& b, uint32_t from, uint32_t to) { return Bytes(b.begin() + from, b.begin() + to); }

uint64_t readsSoFar() {
    KernelCounters c{};
    kernelGetCounters(&c);
    return c.reads;
}

class ByteRangeTest : public LeakCheckedTest {
protected:
    void SetUp() override {
        LeakCheckedTest::SetUp();
        handle_ = hostOpen(file_.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
        ASSERT_GE(handle_, 0);
    }
    void TearDown() override {
        hostClose(handle_);
        LeakCheckedTest::TearDown();
    }

    // Attaches the range to the file (nothing read at or past fileEnd),
    // with a staging buffer of `staging` bytes (0: none).
    void attach(ByteRange& range, uint32_t fileEnd, uint32_t staging) {
        range.attach(handle_, fileEnd);
        if (staging) {
            EXPECT_EQ(range.stage(staging), FLT_OK);
        }
    }

    // Takes up to n bytes (into a buffer with room to spare) and answers
    // what arrived; the spare room must stay untouched.
    Bytes take(ByteRange& range, uint32_t n) {
        Bytes to(n + 64, 0xEE);
        const uint32_t got = range.take(to.data(), n);
        EXPECT_LE(got, n);
        for (size_t i = got; i < to.size(); ++i)
            if (to[i] != 0xEE) {
                ADD_FAILURE() << "byte " << i << " written past the " << got << " taken";
                break;
            }
        to.resize(got);
        return to;
    }

    const Bytes bytes_ = fileBytes();
    TempFile file_{bytes_, "range.bin"};
    int32_t handle_ = -1;
};

// Staged or not: a range gives its own bytes, cut at the file's end (the
// end given to attach, even where the real file goes on), and nothing after.
TEST_F(ByteRangeTest, ServesTheSelectedBytesOnly) {
    for (uint32_t staging : {0u, 16u, 4096u}) {
        SCOPED_TRACE("staging " + std::to_string(staging));
        ByteRange range;
        attach(range, 900, staging);
        range.select(10, 110);
        EXPECT_EQ(take(range, 30), slice(bytes_, 10, 40));
        EXPECT_EQ(range.skip(20), 20u);
        EXPECT_EQ(take(range, 500), slice(bytes_, 60, 110));
        EXPECT_EQ(take(range, 10), Bytes());
        EXPECT_EQ(range.skip(10), 0u);

        range.select(850, 990);  // past the end given to attach
        EXPECT_EQ(range.remaining(), 50u);
        EXPECT_EQ(take(range, 200), slice(bytes_, 850, 900));
        range.select(950, 990);
        EXPECT_EQ(take(range, 10), Bytes());
        EXPECT_EQ(range.status(), FLT_OK);
    }
}

// Block reads stop at the range's end unless asked to read ahead; a range
// whose bytes were read ahead is served without reading again, and its
// window never shows bytes beyond it.
TEST_F(ByteRangeTest, ReadsAheadOnlyAsFarAsAsked) {
    ByteRange range;
    attach(range, kFileSize, 4096);
    range.select(100, 140, 300);
    EXPECT_EQ(take(range, 100), slice(bytes_, 100, 140));
    const uint64_t reads = readsSoFar();
    range.select(140, 200);
    uint32_t available = 0;
    const uint8_t* window = range.window(available);
    ASSERT_EQ(available, 60u);
    EXPECT_EQ(Bytes(window, window + available), slice(bytes_, 140, 200));
    range.advance(available);
    range.select(200, 300);
    EXPECT_EQ(take(range, 100), slice(bytes_, 200, 300));
    EXPECT_EQ(readsSoFar(), reads) << "read-ahead bytes read again";
    range.select(300, 310);
    EXPECT_EQ(take(range, 100), slice(bytes_, 300, 310));
    range.select(310, 320);
    static_cast<void>(range.window(available));
    EXPECT_EQ(available, 10u);
    EXPECT_EQ(readsSoFar(), reads + 2) << "a read without read-ahead went past its range";
}

// Every read names its position: whoever else seeks the file in between
// changes nothing.
TEST_F(ByteRangeTest, NeverReliesOnWhereTheFileWasLeft) {
    for (uint32_t staging : {0u, 16u}) {
        SCOPED_TRACE("staging " + std::to_string(staging));
        ByteRange range;
        attach(range, kFileSize, staging);
        range.select(500, 540);
        Bytes got;
        for (int i = 0; i < 4; ++i) {
            ASSERT_GE(hostSeek(handle_, 37 * i, HOST_SEEK_SET), 0);
            const Bytes part = take(range, 10);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, slice(bytes_, 500, 540));
    }
}

// ---- A read hook that claims more than it was asked for ----

HostReadHook previousRead = nullptr;

uint32_t FLT_STDCALL overclaimingRead(int32_t handle, void* buffer, uint32_t n, void* context) {
    const uint32_t got = previousRead(handle, buffer, n, context);
    return got == n ? n + 100000 : got;
}

TEST_F(ByteRangeTest, AHookClaimingMoreIsBelievedOnlyUpToTheAsk) {
    HostReadHook slot = &overclaimingRead;
    hostSwapFileHooks(nullptr, &slot, nullptr, nullptr, nullptr, nullptr);
    previousRead = slot;
    for (uint32_t staging : {0u, 32u}) {
        SCOPED_TRACE("staging " + std::to_string(staging));
        ByteRange range;
        attach(range, kFileSize, staging);
        range.select(0, 100);
        EXPECT_EQ(take(range, 50), slice(bytes_, 0, 50));
        EXPECT_EQ(range.position(), 50u);
        uint32_t available = 0;
        const uint8_t* window = range.window(available);
        if (staging) {
            ASSERT_LE(available, staging);
            EXPECT_EQ(Bytes(window, window + available), slice(bytes_, 50, 50 + available));
            range.advance(available);
        }
        const uint32_t at = range.position();
        EXPECT_EQ(take(range, 1000), slice(bytes_, at, 100));
        EXPECT_EQ(range.remaining(), 0u);
        EXPECT_EQ(range.status(), FLT_OK);
    }
    hostSwapFileHooks(nullptr, &slot, nullptr, nullptr, nullptr, nullptr);
}

// A seek that fails or a read that comes back short, inside the file, ends
// the range for good with its status: nothing more is served, not even
// after the host recovers or another range is selected.
TEST_F(ByteRangeTest, AFailedSeekOrShortReadEndsTheRangeForGood) {
    struct Case {
        KernelFaultKind kind;
        Status status;
        uint32_t staging;
    };
    for (const Case& c : {Case{KERNEL_FAULT_SEEK, FLT_ERR_SEEK, 0}, Case{KERNEL_FAULT_SEEK, FLT_ERR_SEEK, 64},
                          Case{KERNEL_FAULT_READ, FLT_ERR_READ, 0}, Case{KERNEL_FAULT_READ, FLT_ERR_READ, 64}}) {
        SCOPED_TRACE(std::string(faultKindName(c.kind)) + ", staging " + std::to_string(c.staging));
        ByteRange range;
        attach(range, kFileSize, c.staging);
        range.select(200, 400);
        EXPECT_EQ(take(range, 10), slice(bytes_, 200, 210));
        kernelPlanFault(c.kind, 1);
        const Bytes got = take(range, 150);
        kernelPlanFault(KERNEL_FAULT_NONE, 0);
        EXPECT_EQ(range.status(), c.status);
        EXPECT_TRUE(range.failed());
        // What arrived before the failure is the file's own bytes.
        EXPECT_EQ(got, slice(bytes_, 210, 210 + uint32_t(got.size())));
        uint32_t available = 1;
        static_cast<void>(range.window(available));
        EXPECT_EQ(available, 0u);
        EXPECT_EQ(take(range, 10), Bytes());
        range.select(0, 100);
        EXPECT_EQ(take(range, 10), Bytes());
        EXPECT_EQ(range.status(), c.status);
    }
}

}  // namespace
}  // namespace testkit
