/*
 * Checks the conversion of CMYK rows to RGB, done in place at 8 and 16 bits per sample, against
 * colours worked out by hand. Each test fills a row, converts it over itself and reads the shorter
 * pixels packed from the front of the same buffer. Alpha and extra samples vary between tests,
 * since they change the step between input pixels and between output pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/colour_conversions.h"

namespace {

struct Cmyk8Case {
    uint8_t c, m, y, k;
    uint8_t r, g, b;
};

TEST(CmykToRgb8, InkAndBlackSubtractAndClamp) {
    // Each channel is 255 - ink - K, not below 0. In the second case red is 255 - 10 - 40 = 205
    // and blue is 255 - 30 - 40 = 185.
    const Cmyk8Case cases[] = {
        {0, 0, 0, 0, 255, 255, 255},        // no ink: white
        {10, 20, 30, 40, 205, 195, 185},
        {100, 0, 0, 155, 0, 100, 100},      // C + K = 255: no red
        {200, 0, 255, 100, 0, 155, 0},      // C + K > 255 clamps to 0
        {0, 0, 0, 255, 0, 0, 0},            // full black
        {255, 255, 255, 255, 0, 0, 0},
        {1, 254, 128, 0, 254, 1, 127},
    };
    std::vector<uint8_t> row;
    for (const auto& c : cases)
        row.insert(row.end(), {c.c, c.m, c.y, c.k});
    cmykToRgb8(row.data(), static_cast<int32_t>(std::size(cases)), false, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // Input pixels are 4 bytes apart but results are 3 apart, so pixel 2 is read from byte 6,
        // not byte 8.
        EXPECT_EQ(row[3 * i + 0], cases[i].r);
        EXPECT_EQ(row[3 * i + 1], cases[i].g);
        EXPECT_EQ(row[3 * i + 2], cases[i].b);
    }
}

// CMYK + alpha + one further extra sample: 6 bytes in, 4 out, the alpha
// kept, the extra sample dropped; the row was left unpacked before.
TEST(CmykToRgb8, AlphaKeptAndExtraSamplesSkipped) {
    std::vector<uint8_t> row = {
        0, 0, 0, 0, 11, 99,     // white, alpha 11, extra 99
        50, 60, 70, 5, 22, 98,
        255, 0, 0, 0, 33, 97,
    };
    // With 48 bits per pixel and 8 to drop, 5 bytes would be kept, a width this call leaves as it
    // is. The conversion therefore gets a skip count of 1 and steps over the extra sample itself.
    dropExtraSamples(row.data(), static_cast<uint32_t>(row.size()), 48, 8);
    cmykToRgb8(row.data(), 3, true, 1);
    const std::vector<uint8_t> expected = {255, 255, 255, 11, 200, 190, 180, 22, 0, 255, 255, 33};
    // The 3 pixels shrink from 18 bytes to 12; the bytes left behind them are not checked.
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 12), expected);
}

TEST(CmykToRgb8, SkipWithoutAlpha) {
    std::vector<uint8_t> row = {0, 10, 20, 30, 7, 7, 40, 0, 0, 0, 7, 7};
    // Both trailing samples are skipped, so 6 bytes become 3. The second pixel starts at byte 6,
    // and its red is 255 - 40 - 0 = 215.
    cmykToRgb8(row.data(), 2, false, 2);
    const std::vector<uint8_t> expected = {225, 215, 205, 215, 255, 255};
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 6), expected);
}

TEST(CmykToRgb8, NoPixelsTouchesNothing) {
    uint8_t row[4] = {1, 2, 3, 4};
    cmykToRgb8(row, 0, false, 0);
    cmykToRgb16(row, 0, false, 0);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[3], 4);
}

// 16-bit rows are built at an odd address: samples may sit anywhere.
class Row16 {
public:
    // The one spare byte lets the samples start at offset 1, which is odd because the vector's own
    // storage is aligned.
    explicit Row16(const std::vector<uint16_t>& samples) : bytes_(samples.size() * 2 + 1) {
        std::memcpy(bytes_.data() + 1, samples.data(), samples.size() * 2);
    }
    uint8_t* data() { return bytes_.data() + 1; }
    uint16_t at(size_t i) const {
        uint16_t v;
        // Copied bytewise because reading through a uint16_t pointer at an odd address is
        // undefined.
        std::memcpy(&v, bytes_.data() + 1 + 2 * i, 2);
        return v;
    }

private:
    std::vector<uint8_t> bytes_;
};

TEST(CmykToRgb16, KeepsFullSixteenBitPrecision) {
    Row16 row({0, 0, 0, 0,                 // white
               256, 0, 0, 0,               // C = 256: R = 65279, not a byte value
               40000, 1, 65535, 25535,     // C + K = 65535, Y + K > 65535
               1000, 2000, 3000, 4000});
    // The same rule with 65535 as white: the third pixel's green is 65535 - 1 - 25535 = 39999, and
    // its blue would be negative, so it becomes 0.
    cmykToRgb16(row.data(), 4, false, 0);
    const uint16_t expected[] = {65535, 65535, 65535, 65279, 65535, 65535,
                                 0,     39999, 0,     60535, 59535, 58535};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(row.at(i), expected[i]) << "sample " << i;
}

TEST(CmykToRgb16, AlphaKeptAndExtraSamplesSkipped) {
    Row16 row({0, 0, 0, 0, 0xABCD, 0x1111, 0x2222,
               300, 400, 500, 100, 0x1234, 0x3333, 0x4444});
    // Seven samples go in and four come out for each pixel. The second pixel's red is 65535 - 300
    // - 100 = 65135, and its alpha moves from sample 11 to sample 7 with its value unchanged.
    cmykToRgb16(row.data(), 2, true, 2);
    const uint16_t expected[] = {65535, 65535, 65535, 0xABCD, 65135, 65035, 64935, 0x1234};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(row.at(i), expected[i]) << "sample " << i;
}

}  // namespace
