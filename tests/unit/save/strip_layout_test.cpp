// How rows are cut into strips: about 8192 bytes a strip (raw, or at
// PackBits' worst case), one row per strip where a page would be one
// strip, one strip for LZW and JBIG; and the provisional strip sizes.
#include <gtest/gtest.h>

#include "save/strip_layout.h"

namespace {

// One row of the table: the coding, row size and height go in, the last three fields are the
// layout expected back.
struct LayoutCase {
    const char* name;
    StripCoding coding;
    uint32_t rowBytes;
    uint32_t height;
    uint32_t rowsPerStrip;
    uint32_t strips;
    // For the one-strip codings this is the size of a single row and not of the strip, as the LZW
    // case shows: 300 with 1000 rows.
    uint32_t stripBytes;
};

TEST(StripLayout, TheTableOfLayouts) {
    const LayoutCase cases[] = {
        {"one strip becomes one row per strip", StripCoding::Raw, 100, 10, 1, 10, 100},
        {"300-byte rows, raw", StripCoding::Raw, 300, 100, 27, 4, 8100},
        {"300-byte rows, PackBits", StripCoding::PackBits, 300, 100, 21, 5, 6300},
        {"rows wider than a strip", StripCoding::PackBits, 9000, 5, 1, 5, 9000},
        {"rows wider than a strip, raw", StripCoding::Raw, 60000, 3, 1, 3, 60000},
        {"one row", StripCoding::Raw, 40, 1, 1, 1, 40},
        {"exactly two strips", StripCoding::Raw, 8192, 2, 1, 2, 8192},
        {"LZW is one strip", StripCoding::Lzw, 300, 1000, 1000, 1, 300},
        {"JBIG is one strip", StripCoding::Jbig, 13, 7, 7, 1, 13},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // For raw rows of 300 bytes, 8192 / 300 gives 27 rows or 8100 bytes, and 100 rows need 4
        // strips. PackBits' worst case lowers that to 21 rows, 6300 bytes and 5 strips.
        const StripLayout layout = stripLayoutFor(c.coding, c.rowBytes, c.height);
        EXPECT_EQ(layout.rowsPerStrip, c.rowsPerStrip);
        EXPECT_EQ(layout.sizes.count, c.strips);
        EXPECT_EQ(layout.sizes.stripBytes, c.stripBytes);
        EXPECT_EQ(layout.sizes.totalBytes, uint64_t(c.rowBytes) * c.height);
    }
}

TEST(StripLayout, TheLastStripTakesWhatRemains) {
    const StripLayout layout = stripLayoutFor(StripCoding::Raw, 300, 100);
    EXPECT_EQ(layout.sizes.sizeOf(0), 8100u);
    EXPECT_EQ(layout.sizes.sizeOf(2), 8100u);
    EXPECT_EQ(layout.sizes.sizeOf(3), 300u * 100 - 3 * 8100);
    // The sole strip is also the last one, so it takes all 300 * 1000 bytes although stripBytes is
    // 300.
    EXPECT_EQ(stripLayoutFor(StripCoding::Lzw, 300, 1000).sizes.sizeOf(0), 300000u);
    // A provisional size beyond 32 bits is held, not wrapped.
    EXPECT_EQ(stripLayoutFor(StripCoding::Lzw, 0x7FFFFFFF, 4).sizes.sizeOf(0), 0xFFFFFFFFu);
}

TEST(StripLayout, ThePackBitsBufferHoldsAStripAtItsWorst) {
    // The buffer is 8192 bytes even where a strip's rows come to 6300. A 9000-byte row needs 71
    // literal runs of up to 128 bytes, each with a control byte, hence 9071.
    EXPECT_EQ(packBitsStripBuffer(stripLayoutFor(StripCoding::PackBits, 300, 100), 300), 8192u);
    EXPECT_EQ(packBitsStripBuffer(stripLayoutFor(StripCoding::PackBits, 9000, 5), 9000), 9071u);
}

TEST(StripLayout, StoredRowBytesByColourGroup) {
    EXPECT_EQ(storedRowBytes(10, 1, ColourGroup::None), 2u);
    EXPECT_EQ(storedRowBytes(10, 12, ColourGroup::None), 15u);
    // The CMYK group stores one sample more than the depth counts: 24 bits become four 8-bit
    // samples, 32 become five, and 48 and 64 do the same with 16-bit samples.
    EXPECT_EQ(storedRowBytes(10, 24, ColourGroup::Cmyk), 40u);
    EXPECT_EQ(storedRowBytes(10, 32, ColourGroup::Cmyk), 50u);
    EXPECT_EQ(storedRowBytes(10, 48, ColourGroup::Cmyk), 80u);
    EXPECT_EQ(storedRowBytes(10, 64, ColourGroup::Cmyk), 100u);
    // Each pair of pixels takes 4 bytes, and an odd width is rounded up to a whole pair: 11 pixels
    // make 6 pairs.
    EXPECT_EQ(storedRowBytes(11, 24, ColourGroup::Ycbcr), 24u);
    EXPECT_FALSE(storedRowBytes(0x7FFFFFFF, 64, ColourGroup::None));
    // Four bytes a pixel make exactly 2^32 here, the first size that 32 bits cannot hold, so no
    // value comes back.
    EXPECT_FALSE(storedRowBytes(0x40000000, 24, ColourGroup::Cmyk));
}

}  // namespace
