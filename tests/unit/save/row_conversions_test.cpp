// The row steps between getRow and the coder: 12-bit repacking, host
// colour to CMYK, 16-bit samples for big-endian files.
#include <gtest/gtest.h>

#include <vector>

#include "save/row_conversions.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(RowConversions, TwelveBitPixelsGoMostSignificantBitsFirst) {
    Bytes row = {0x21, 0x43, 0x65};
    repackTwelveBitRow(row.data(), 2);
    EXPECT_EQ(row, (Bytes{0x32, 0x16, 0x54}));
    // An odd width ends with one pixel in two bytes.
    row = {0x21, 0x43, 0x65, 0xBC, 0xFA};
    repackTwelveBitRow(row.data(), 3);
    EXPECT_EQ(row, (Bytes{0x32, 0x16, 0x54, 0xABu, 0xC0}));
}

TEST(RowConversions, HostColourBecomesInks) {
    struct Case {
        Bytes bgr;
        Bytes cmyk;
    } cases[] = {
        {{255, 255, 255}, {0, 0, 0, 0}},
        {{0, 0, 0}, {0, 0, 0, 255}},
        {{100, 100, 100}, {0, 0, 0, 155}},
        {{0, 128, 255}, {0, 127, 255, 0}},
    };
    for (const Case& c : cases) {
        Bytes out(4);
        bgrToCmyk8(c.bgr.data(), out.data(), 1, false);
        EXPECT_EQ(out, c.cmyk);
    }
    const Bytes bgra = {0, 128, 255, 77, 255, 255, 255, 9};
    Bytes out(10);
    bgrToCmyk8(bgra.data(), out.data(), 2, true);
    EXPECT_EQ(out, (Bytes{0, 127, 255, 0, 77, 0, 0, 0, 0, 9}));
}

TEST(RowConversions, SixteenBitInksKeepTheirPrecision) {
    const uint16_t bgra[4] = {0x0000, 0x8000, 0xFEFF, 0x1234};
    uint16_t cmyka[5];
    bgrToCmyk16(reinterpret_cast<const uint8_t*>(bgra), reinterpret_cast<uint8_t*>(cmyka), 1, true);
    // C' = 0x0100, M' = 0x7FFF, Y' = 0xFFFF; K = 0x0100.
    EXPECT_EQ(cmyka[0], 0);
    EXPECT_EQ(cmyka[1], 0x7FFF - 0x0100);
    EXPECT_EQ(cmyka[2], 0xFFFF - 0x0100);
    EXPECT_EQ(cmyka[3], 0x0100);
    EXPECT_EQ(cmyka[4], 0x1234);
}

TEST(RowConversions, SixteenBitSamplesSwap) {
    Bytes row = {1, 2, 3, 4, 5};
    swapSamples16(row.data(), 4);
    EXPECT_EQ(row, (Bytes{2, 1, 4, 3, 5}));
}

}  // namespace
