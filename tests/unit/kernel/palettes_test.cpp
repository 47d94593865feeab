// Palettes, and the host's answer to whether a bitmap's colours are gray.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qxtif/host_kernel.h"
#include "scratch_file.h"

namespace {

using namespace kernel_test;

// Creates palettes from 1024-byte tables of 256 four-byte entries, reads them back by the value
// the kernel returned, and then hangs such values on bitmaps to ask whether their colours are
// gray. A palette is known by that value alone, with 0 standing for none.
std::vector<uint8_t> grayRamp(int n) {
    std::vector<uint8_t> entries(1024, 0);
    for (int i = 0; i < n; ++i) {
        // Levels are spread evenly: with 16 entries, entry 1 is 255 / 15 = 17. A single entry is
        // black, which avoids dividing by 0.
        uint8_t g = static_cast<uint8_t>(n > 1 ? 255 * i / (n - 1) : 0);
        entries[4 * i] = entries[4 * i + 1] = entries[4 * i + 2] = g;
    }
    return entries;
}

TEST(KernelPalettes, ValuesNameStoredCopies) {
    auto ramp = grayRamp(16);
    std::vector<uint8_t> colours(1024);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 7);
    uint32_t a = hostCreatePalette(ramp.data(), 16);
    uint32_t b = hostCreatePalette(colours.data(), 256);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    ramp[4] = 99;  // the kernel kept its own copy
    std::vector<uint8_t> back(1024);
    int32_t count = 0;
    ASSERT_EQ(kernelPaletteEntries(a, back.data(), &count), 1);
    EXPECT_EQ(back, grayRamp(16));
    EXPECT_EQ(count, 16);
    ASSERT_EQ(kernelPaletteEntries(b, back.data(), &count), 1);
    EXPECT_EQ(back, colours);
    EXPECT_EQ(count, 256);
    // The same entries and count give the same value; another count does not.
    EXPECT_EQ(hostCreatePalette(colours.data(), 256), b);
    // The bytes are the same, so the count alone must tell these two palettes apart.
    EXPECT_NE(hostCreatePalette(colours.data(), 255), b);
    EXPECT_EQ(kernelPaletteEntries(0, back.data(), &count), 0);
    EXPECT_EQ(kernelPaletteEntries(0xFFFFFFF0u, back.data(), &count), 0);
    EXPECT_EQ(hostCreatePalette(nullptr, 2), 0u);
    EXPECT_EQ(hostCreatePalette(colours.data(), 0), 0u);
}

TEST(KernelPalettes, GrayscaleLooksAtTheColoursInUse) {
    auto ramp = grayRamp(256);
    auto tinted = grayRamp(256);
    // Entry 200 becomes 200, 200, 1, while its neighbours stay gray.
    tinted[4 * 200 + 2] = 1;  // entry 200 is not gray
    uint32_t gray = hostCreatePalette(ramp.data(), 256);
    uint32_t partly = hostCreatePalette(tinted.data(), 256);
    // A palette counts only up to colorCount: 200 entries stop at 199, before the tinted one. With
    // no count, 4 bits use 16 entries and 8 bits use 256, which includes it. At 24 bits the gray
    // palette doesn't make the bitmap gray.
    struct Case {
        const char* what;
        int32_t bits;
        uint32_t palette;
        int32_t colorCount;
        int32_t colorOrder;
        int32_t answer;
    } cases[] = {
        {"gray palette", 8, gray, 256, 1, 1},
        {"tinted entry in use", 8, partly, 256, 1, 0},
        {"tinted entry beyond the count", 8, partly, 200, 1, 1},
        {"count unset: 2^bits entries", 4, partly, 0, 1, 1},
        {"count unset at 8 bits", 8, partly, 0, 1, 0},
        {"no palette", 8, 0, 0, 1, 1},
        {"unknown palette", 8, 0x7FFFFFF, 256, 1, 0},
        {"deep gray", 16, 0, 0, 2, 1},
        {"deep colour", 24, gray, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostBitmap bm;
        ASSERT_EQ(hostInitBitmap(&bm, 4, 4, c.bits), 1);
        bm.palette = c.palette;
        bm.colorCount = c.colorCount;
        bm.colorOrder = c.colorOrder;
        EXPECT_EQ(hostIsGrayscale(&bm), c.answer);
    }
}

}  // namespace
