// Host bitmaps: the descriptor that hostInitBitmap fills, pixel memory and
// its count, and row transfers that stop at the bitmap's end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qxtif/host_kernel.h"
#include "scratch_file.h"

namespace {

using namespace kernel_test;

// The expected line size is the row's bits rounded up to whole groups of 32: 33 pixels of 1 bit
// need two groups, 8 bytes, and 5 pixels of 24 bits are 15 bytes, padded to 16. A width or height
// of 0 is still a valid description.
TEST(KernelBitmaps, InitDescribesRowsPaddedToFourBytes) {
    struct Case {
        int32_t width, height, bits, bytesPerLine;
    } cases[] = {
        {1, 1, 1, 4},      {32, 2, 1, 4},    {33, 2, 1, 8},     {3, 5, 8, 4},
        {5, 1, 24, 16},    {7, 3, 4, 4},     {9, 1, 4, 8},      {100, 10, 48, 600},
        {2, 2, 64, 16},    {0, 0, 8, 0},     {1000, 0, 32, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        HostBitmap bm;
        // The fill makes a field that hostInitBitmap leaves unset show up, where zeroed memory
        // could hide it.
        std::memset(&bm, 0x5A, sizeof(bm));
        EXPECT_EQ(hostInitBitmap(&bm, c.width, c.height, c.bits), 1);
        EXPECT_EQ(bm.width, c.width);
        EXPECT_EQ(bm.height, c.height);
        EXPECT_EQ(bm.bitsPerPixel, c.bits);
        EXPECT_EQ(bm.bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(bm.pixels, nullptr);
        EXPECT_EQ(bm.hostState, 0u);
        EXPECT_EQ(bm.hostFlags, 0u);
        EXPECT_EQ(bm.bitmapFlags, 0u);
        EXPECT_EQ(bm.colorCount, 0);
        EXPECT_EQ(bm.palette, 0u);
        EXPECT_EQ(bm.viewPerspective, 0);
        EXPECT_EQ(bm.colorOrder, 0);
        EXPECT_EQ(bm.xResolution, 0);
        EXPECT_EQ(bm.yResolution, 0);
        // These bit positions start at -1, so merely zeroing the descriptor would not be enough.
        EXPECT_EQ(bm.lowBit, -1);
        EXPECT_EQ(bm.highBit, -1);
        EXPECT_EQ(bm.valueMin, 0);
        EXPECT_EQ(bm.valueMax, 0);
        EXPECT_EQ(bm.valueLowBit, -1);
        EXPECT_EQ(bm.valueHighBit, -1);
    }
}

// Together with the 64-bit case above, the 65 marks 64 as the largest depth accepted. In the last
// case each row is only 65536 bytes; it is the whole image, 2^32 bytes, that is too large and
// would come out as 0 in 32 bits.
TEST(KernelBitmaps, InitRefusesWhatCannotBeDescribed) {
    struct Case {
        int32_t width, height, bits;
    } cases[] = {
        {-1, 1, 8}, {1, -1, 8}, {1, 1, 0}, {1, 1, -8}, {1, 1, 65},
        {0x7FFFFFFF, 1, 32},  // row above 2^31 bytes
        {65536, 65536, 8},    // image of 2^32 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        HostBitmap bm;
        EXPECT_EQ(hostInitBitmap(&bm, c.width, c.height, c.bits), 0);
        EXPECT_EQ(bm.width, 0);
        EXPECT_EQ(bm.bytesPerLine, 0);
        EXPECT_EQ(hostAllocBitmap(&bm, 1), 0);  // a refused description gets no memory
    }
    HostBitmap wide;  // 2^31 bits per row: the size is worked out in 64 bits
    EXPECT_EQ(hostInitBitmap(&wide, 0x40000000, 1, 2), 1);
    // 2^31 bits are 2^28 bytes, so the row fits easily even though its bit count overflows a
    // signed 32-bit integer.
    EXPECT_EQ(wide.bytesPerLine, 0x10000000);
    EXPECT_EQ(hostInitBitmap(nullptr, 1, 1, 1), 0);
}

// Gives each test a bitmap with memory that has been accessed once. Its 10-byte rows are padded to
// 12, so row n starts at byte 12 * n and the 4 rows take 48 bytes; the offsets in the tests follow
// from this.
class KernelBitmapRows : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the allocation, so inside a test the fixture's own bitmap counts as one
        // more than this.
        before = kernelCounters();
        ASSERT_EQ(hostInitBitmap(&bm, 10, 4, 8), 1);  // 12 bytes per line
        ASSERT_EQ(hostAllocBitmap(&bm, 1), 1);
        ASSERT_EQ(hostAccessBitmap(&bm), 1);
    }
    void TearDown() override {
        // A test that has freed the bitmap itself leaves no pixels here. Otherwise the bitmap must
        // still be accessed when a test ends, or the release below answers 0 and the test fails.
        if (bm.pixels) {
            EXPECT_EQ(hostReleaseBitmap(&bm), 1);
            EXPECT_EQ(hostFreeBitmap(&bm), 1);
        }
        EXPECT_EQ(kernelCounters().liveBitmaps, before.liveBitmaps);
    }
    // Copies the padding bytes too, so a stray write between the rows is noticed.
    std::vector<unsigned char> pixels() const {
        return {bm.pixels, bm.pixels + bm.bytesPerLine * bm.height};
    }

    HostBitmap bm;
    KernelCounters before;
};

TEST_F(KernelBitmapRows, PixelMemoryIsClearedCountedAndFreed) {
    EXPECT_EQ(kernelCounters().liveBitmaps, before.liveBitmaps + 1);
    EXPECT_EQ(pixels(), std::vector<unsigned char>(48, 0));
    // Pixel memory is the kernel's own, not the caller's blocks.
    EXPECT_EQ(kernelCounters().liveBlocks, before.liveBlocks);
    EXPECT_EQ(hostAllocBitmap(&bm, 1), 0);  // already has memory
    EXPECT_EQ(hostReleaseBitmap(&bm), 1);
    EXPECT_EQ(hostFreeBitmap(&bm), 1);
    // TearDown goes by this pointer to tell whether there is still something to free.
    EXPECT_EQ(bm.pixels, nullptr);
    EXPECT_EQ(kernelCounters().liveBitmaps, before.liveBitmaps);
    EXPECT_EQ(hostFreeBitmap(&bm), 0);
    EXPECT_EQ(hostAccessBitmap(&bm), 0);  // nothing to access
}

TEST_F(KernelBitmapRows, AllocTakesOnlyTheArgumentOneAndAGeometry) {
    HostBitmap other;
    ASSERT_EQ(hostInitBitmap(&other, 3, 3, 8), 1);
    EXPECT_EQ(hostAllocBitmap(&other, 0), 0);
    EXPECT_EQ(hostAllocBitmap(&other, 2), 0);
    // A bitmap without rows can be described but gets no memory.
    HostBitmap empty;
    ASSERT_EQ(hostInitBitmap(&empty, 3, 0, 8), 1);
    EXPECT_EQ(hostAllocBitmap(&empty, 1), 0);
    HostBitmap narrowRows;
    ASSERT_EQ(hostInitBitmap(&narrowRows, 3, 3, 8), 1);
    // Changed after hostInitBitmap accepted the geometry: 3 pixels of 8 bits need 3 bytes, so the
    // allocation has to check the line size again.
    narrowRows.bytesPerLine = 2;
    EXPECT_EQ(hostAllocBitmap(&narrowRows, 1), 0);
    EXPECT_EQ(hostAllocBitmap(nullptr, 1), 0);
    // The one extra bitmap is the fixture's; none of the refused calls was counted.
    EXPECT_EQ(kernelCounters().liveBitmaps, before.liveBitmaps + 1);
}

TEST_F(KernelBitmapRows, AccessNests) {
    EXPECT_EQ(hostAccessBitmap(&bm), 1);
    // One access from SetUp and one from here: hostState counts them, and each needs its own
    // release.
    EXPECT_EQ(bm.hostState, 2u);
    EXPECT_EQ(hostReleaseBitmap(&bm), 1);
    EXPECT_EQ(hostReleaseBitmap(&bm), 1);
    EXPECT_EQ(hostReleaseBitmap(&bm), 0);  // not accessed any more
    // Leaves one access open for the release in TearDown.
    EXPECT_EQ(hostAccessBitmap(&bm), 1);
}

// The answer is the number of rows touched, with a partly filled row counted as one: 13 bytes from
// row 1 fill that row and one byte of row 2, so 2. Clipping lowers the answer as well: 200 bytes
// from row 2 find room for 24, again 2 rows. Data is taken from the start of the source whatever
// the first row.
TEST_F(KernelBitmapRows, PutRowsStoresWithinTheBitmap) {
    auto data = countingBytes(200);
    struct Case {
        const char* what;
        int32_t firstRow;
        uint32_t byteCount;
        int32_t answer;
        size_t storedFrom, storedBytes;  // where in the pixels, how many
    } cases[] = {
        {"one row", 1, 12, 1, 12, 12},
        {"two rows", 0, 24, 2, 0, 24},
        {"part of a row", 2, 5, 1, 24, 5},
        {"a row and a bit", 1, 13, 2, 12, 13},
        {"clipped at the end", 2, 200, 2, 24, 24},
        {"last row", 3, 12, 1, 36, 12},
        {"past the last row", 4, 12, 0, 0, 0},
        {"negative row", -1, 12, 0, 0, 0},
        {"nothing", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the pixels lets the comparison of all 48 bytes show exactly what this case
        // stored.
        std::memset(bm.pixels, 0, 48);
        EXPECT_EQ(hostPutRows(&bm, data.data(), c.firstRow, c.byteCount), c.answer);
        std::vector<unsigned char> expected(48, 0);
        std::memcpy(expected.data() + c.storedFrom, data.data(), c.storedBytes);
        EXPECT_EQ(pixels(), expected);
    }
    EXPECT_EQ(hostPutRows(&bm, nullptr, 0, 12), 0);
    EXPECT_EQ(hostPutRows(nullptr, data.data(), 0, 12), 0);
}

// Here the amount is given in rows, not bytes: 2 rows from row 1 fill bytes 12 to 35. The extra
// value is kept in the descriptor and does not alter the pixels.
TEST_F(KernelBitmapRows, PutRowsExStoresWholeRowsAndKeepsItsValue) {
    auto data = countingBytes(200);
    EXPECT_EQ(hostPutRowsEx(&bm, 0x1234, data.data(), 1, 2), 2);
    EXPECT_EQ(bm.hostReserved24[0], 0x1234u);
    std::vector<unsigned char> expected(48, 0);
    std::memcpy(expected.data() + 12, data.data(), 24);
    EXPECT_EQ(pixels(), expected);
    EXPECT_EQ(hostPutRowsEx(&bm, 0, data.data(), 3, 5), 1);  // clipped to the last row
    EXPECT_EQ(hostPutRowsEx(&bm, 0, data.data(), 4, 1), 0);
    EXPECT_EQ(hostPutRowsEx(&bm, 0, data.data(), 0, 0), 0);
    EXPECT_EQ(hostPutRowsEx(&bm, 0, data.data(), 0, -1), 0);
}

TEST_F(KernelBitmapRows, GetRowsCopiesOutAndClearsWhatLiesBeyond) {
    auto data = countingBytes(48);
    ASSERT_EQ(hostPutRows(&bm, data.data(), 0, 48), 4);
    std::vector<unsigned char> buffer(30, 0xEE);
    EXPECT_EQ(hostGetRows(&bm, buffer.data(), 1, 12), 1);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 12),
              std::vector<unsigned char>(data.begin() + 12, data.begin() + 24));
    EXPECT_EQ(buffer[12], 0xEE);  // only byteCount bytes are written

    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // Row 3 starts at byte 36, so only 12 of the 30 bytes asked for exist. The other 18 are
    // cleared rather than left as they were, and the answer counts the one real row.
    EXPECT_EQ(hostGetRows(&bm, buffer.data(), 3, 30), 1);
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 12),
              std::vector<unsigned char>(data.begin() + 36, data.end()));
    EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + 12, buffer.end()),
              std::vector<unsigned char>(18, 0));

    std::fill(buffer.begin(), buffer.end(), 0xEE);
    // Even with no row to copy, the whole requested length is cleared, so a caller that overlooks
    // the 0 sees zeros and not old data.
    EXPECT_EQ(hostGetRows(&bm, buffer.data(), 4, 30), 0);
    EXPECT_EQ(buffer, std::vector<unsigned char>(30, 0));
    EXPECT_EQ(hostGetRows(&bm, buffer.data(), -1, 12), 0);
    EXPECT_EQ(hostGetRows(&bm, nullptr, 0, 12), 0);
}

}  // namespace
