#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/colour_conversions.h"

namespace {

struct DropCase {
    const char* name;
    int32_t bitsPerPixel;
    int32_t extraBits;
    uint32_t byteCount;
    std::vector<uint8_t> expectedPrefix;  // empty: the row must stay as it is
};

// Rows hold the bytes 0, 1, 2, ... so every kept byte names its source.
// The buffer runs 8 bytes past byteCount to show nothing beyond it is touched.
class DropExtraSamples : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropExtraSamples, KeepsLeadingBytesOfEveryPixel) {
    const DropCase& c = GetParam();
    std::vector<uint8_t> row(c.byteCount + 8);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(i);
    const std::vector<uint8_t> original = row;

    dropExtraSamples(row.data(), c.byteCount, c.bitsPerPixel, c.extraBits);

    std::vector<uint8_t> expected = original;
    std::copy(c.expectedPrefix.begin(), c.expectedPrefix.end(), expected.begin());
    EXPECT_EQ(row, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DropExtraSamples,
    ::testing::Values(
        DropCase{"GrayAlpha", 16, 8, 6, {0, 2, 4}},
        DropCase{"Gray16Alpha", 32, 16, 8, {0, 1, 4, 5}},
        DropCase{"RgbAlphaPlusExtra", 40, 16, 10, {0, 1, 2, 5, 6, 7}},
        DropCase{"RgbaPlusExtra", 40, 8, 10, {0, 1, 2, 3, 5, 6, 7, 8}},
        DropCase{"Rgb16AlphaPlusExtra16", 80, 16, 20,
                 {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17}},
        DropCase{"Rgb16Alpha", 64, 16, 16, {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}},
        // A partial last pixel is not a pixel: it is neither kept nor moved.
        DropCase{"PartialPixelIgnored", 32, 8, 10, {0, 1, 2, 4, 5, 6}},
        // Kept widths of 5 and 7 bytes stay for the CMYK conversion.
        DropCase{"CmykAlphaPlusExtra", 48, 8, 12, {}},
        DropCase{"SevenOfEight", 64, 8, 16, {}},
        // Samples narrower than a byte are packed bit by bit.
        DropCase{"NotWholeBytes", 12, 4, 6, {0x00, 0x10, 0x03, 0x40}},
        DropCase{"OneBitWithAOneBitExtra", 2, 1, 4, {0x00, 0x11}},
        DropCase{"NothingKept", 16, 16, 6, {}},
        DropCase{"ShorterThanOnePixel", 32, 8, 3, {}},
        DropCase{"ZeroDepth", 0, 8, 6, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
