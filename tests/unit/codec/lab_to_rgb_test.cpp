#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/colour_conversions.h"

namespace {

struct LabCase {
    uint8_t l;
    int8_t a, b;
    uint8_t r, g, b_;
};

// Values that stored pixels of existing readers hold: they pin the rounding.
const LabCase kLabCases[] = {
    {255, 0, 0, 254, 255, 254},
    {128, 0, 0, 47, 47, 47},
    {0, 0, 0, 0, 0, 0},  // about 0.67 before truncation
    {255, 127, 127, 255, 23, 11},
    {100, 50, -50, 43, 4, 103},
};

TEST(LabToRgb8, KnownColours) {
    for (const auto& c : kLabCases) {
        SCOPED_TRACE(::testing::Message() << "L=" << int(c.l) << " a=" << int(c.a) << " b=" << int(c.b));
        uint8_t px[3] = {c.l, static_cast<uint8_t>(c.a), static_cast<uint8_t>(c.b)};
        labToRgb8(px, 1, 3);
        EXPECT_EQ(px[0], c.r);
        EXPECT_EQ(px[1], c.g);
        EXPECT_EQ(px[2], c.b_);
    }
}

TEST(LabToRgb8, StepLeavesPaddingAlone) {
    std::vector<uint8_t> row = {255, 0, 0, 0xEE, 100, 50, 0xCE, 0xEE};
    labToRgb8(row.data(), 2, 4);
    const std::vector<uint8_t> expected = {254, 255, 254, 0xEE, 43, 4, 103, 0xEE};
    EXPECT_EQ(row, expected);
}

TEST(LabToRgb8, NoPixelsOrBadStepTouchesNothing) {
    uint8_t px[3] = {255, 0, 0};
    labToRgb8(px, 0, 3);
    labToRgb8(px, 1, 0);
    labToRgb16(px, 0, 3);
    labPaletteToRgb(px, 0);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
}

TEST(LabPaletteToRgb, EntryBytesReversedAndFourthByteKept) {
    std::vector<uint8_t> entries(4 * std::size(kLabCases));
    for (size_t i = 0; i < std::size(kLabCases); ++i) {
        entries[4 * i + 0] = static_cast<uint8_t>(kLabCases[i].b);
        entries[4 * i + 1] = static_cast<uint8_t>(kLabCases[i].a);
        entries[4 * i + 2] = kLabCases[i].l;
        entries[4 * i + 3] = 0x5A;
    }
    labPaletteToRgb(entries.data(), static_cast<int32_t>(std::size(kLabCases)));
    for (size_t i = 0; i < std::size(kLabCases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[4 * i + 2], kLabCases[i].r);
        EXPECT_EQ(entries[4 * i + 1], kLabCases[i].g);
        EXPECT_EQ(entries[4 * i + 0], kLabCases[i].b_);
        EXPECT_EQ(entries[4 * i + 3], 0x5A);
    }
}

// The palette form sums blue's terms in another order; that may move a
// truncation by one and nothing more. Red and green are the same.
TEST(LabPaletteToRgb, AgreesWithRowFormOverAllCodes) {
    int blueDiffs = 0;
    for (int l = 0; l < 256; l += 3) {
        for (int a = -128; a < 128; ++a) {
            for (int b = -128; b < 128; ++b) {
                uint8_t px[3] = {static_cast<uint8_t>(l), static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
                uint8_t entry[4] = {px[2], px[1], px[0], 0};
                labToRgb8(px, 1, 3);
                labPaletteToRgb(entry, 1);
                ASSERT_EQ(entry[2], px[0]);
                ASSERT_EQ(entry[1], px[1]);
                ASSERT_LE(std::abs(entry[0] - px[2]), 1);
                blueDiffs += entry[0] != px[2];
            }
        }
    }
    RecordProperty("blueDiffs", blueDiffs);
}

// A straightforward double-precision reading of the conversion, without the
// single-precision constants: the module may differ from it only by the
// truncation that those roundings move.
int referenceChannel(double v) {
    v = std::trunc(v);
    return v >= 255 ? 255 : (v <= 0 ? 0 : static_cast<int>(v));
}

TEST(LabToRgb8, CloseToDoublePrecisionFormula) {
    for (int l = 0; l < 256; l += 5) {
        for (int a = -128; a < 128; a += 3) {
            for (int b = -128; b < 128; b += 3) {
                const double fy = (l / 255.0 * 100 + 16) / 116;
                const double fx = a * 0.002 + fy, fz = b * -0.005 + fy;
                const double x = fx * fx * fx * 250.155, y = fy * fy * fy * 255,
                             z = fz * fz * fz * 300.135;
                const int r = referenceChannel(1.91 * x - 0.534 * y - 0.289 * z);
                const int g = referenceChannel(-0.984 * x + 1.999 * y - 0.028 * z);
                const int bl = referenceChannel(0.058 * x - 0.119 * y + 0.902 * z);
                uint8_t px[3] = {static_cast<uint8_t>(l), static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
                labToRgb8(px, 1, 3);
                ASSERT_LE(std::abs(px[0] - r), 1) << l << " " << a << " " << b;
                ASSERT_LE(std::abs(px[1] - g), 1) << l << " " << a << " " << b;
                ASSERT_LE(std::abs(px[2] - bl), 1) << l << " " << a << " " << b;
            }
        }
    }
}

// 16-bit rows at an odd address, samples in host order.
std::vector<uint8_t> row16(const std::vector<uint16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2 + 1);
    std::memcpy(bytes.data() + 1, samples.data(), samples.size() * 2);
    return bytes;
}

uint16_t sample16(const std::vector<uint8_t>& bytes, size_t i) {
    uint16_t v;
    std::memcpy(&v, bytes.data() + 1 + 2 * i, 2);
    return v;
}

// The 16-bit scales are the 8-bit ones times 257 (lightness, X, Y, Z) and
// over 256 (a*, b*), so the codes L·257, a·256, b·256 give about 257 times
// the 8-bit colour: within [c8·257 - 1, (c8 + 1)·257]. This also shows that
// a* and b* are read as full signed 16-bit samples (b* = -32768 included).
TEST(LabToRgb16, MatchesEightBitFormScaled) {
    for (int l = 0; l < 256; l += 15) {
        for (int a = -128; a < 128; a += 5) {
            for (int b = -128; b < 128; b += 5) {
                const int bb = b == -123 ? -128 : b;  // make sure -128 is visited
                uint8_t px[3] = {static_cast<uint8_t>(l), static_cast<uint8_t>(a), static_cast<uint8_t>(bb)};
                labToRgb8(px, 1, 3);
                auto row = row16({static_cast<uint16_t>(l * 257), static_cast<uint16_t>(a * 256),
                                  static_cast<uint16_t>(bb * 256)});
                labToRgb16(row.data() + 1, 1, 3);
                for (int k = 0; k < 3; ++k) {
                    const int c16 = sample16(row, static_cast<size_t>(k));
                    ASSERT_GE(c16, px[k] * 257 - 1) << l << " " << a << " " << bb << " ch " << k;
                    ASSERT_LE(c16, (px[k] + 1) * 257) << l << " " << a << " " << bb << " ch " << k;
                }
            }
        }
    }
}

TEST(LabToRgb16, KnownColoursAndStepInSamples) {
    // Pixels four samples apart; the fourth sample of each stays. The second
    // has b* = -32768, the most negative 16-bit code (read unsigned it would
    // be a strong yellow, not blue).
    auto row = row16({65535, 0, 0, 0x7777, 65535, 0, 0x8000, 0x8888});
    labToRgb16(row.data() + 1, 2, 4);
    const uint16_t expected[] = {65505, 65535, 65505, 0x7777, 0, 58216, 65535, 0x8888};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(sample16(row, i), expected[i]) << "sample " << i;
}

}  // namespace
