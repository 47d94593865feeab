/*
 * Checks the RGB to YCbCr encoder at two levels: first the lookup tables it is built on, then
 * whole rows converted in place. A row case goes in as B, G, R pixels and comes back as four-byte
 * units of two lumas, Cb and Cr, each covering two pixels. The byte comparisons are exact, so a
 * change in truncation or rounding fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/colour_conversions.h"
#include "codec/ycbcr_save_tables.h"

namespace {

// Differences run from -255 to 255, so the bias shifts them to valid array indexes.
constexpr int32_t kBias = YcbcrSaveTables::kDifferenceBias;

TEST(YcbcrSaveTables, EndsAndSteps) {
    const YcbcrSaveTables& t = kYcbcrSaveTables;
    // Each product is truncated before the sum: 76 + 149 + 29 gives 254, so white does not reach
    // 255.
    EXPECT_EQ(t.lumaFromRed[255] + t.lumaFromGreen[255] + t.lumaFromBlue[255], 254);
    EXPECT_EQ(t.lumaFromRed[100] + t.lumaFromGreen[100] + t.lumaFromBlue[100], 98);
    EXPECT_EQ(t.cbFromDifference[kBias + 0], 128);
    EXPECT_EQ(t.cbFromDifference[kBias + 2], 129);
    EXPECT_EQ(t.cbFromDifference[kBias - 2], 127);
    EXPECT_EQ(t.cbFromDifference[kBias + 225], 254);
    EXPECT_EQ(t.cbFromDifference[kBias + 226], 255);
    // 255 / 1.772 + 128 would be 271, so the entry is clamped; -255 clamps to 0 likewise.
    EXPECT_EQ(t.cbFromDifference[kBias + 255], 255);
    EXPECT_EQ(t.cbFromDifference[kBias - 255], 0);
    EXPECT_EQ(t.crFromDifference[kBias + 178], 254);
    EXPECT_EQ(t.crFromDifference[kBias + 179], 255);
    EXPECT_EQ(t.crFromDifference[kBias - 255], 0);
    EXPECT_EQ(t.crFromDifference[kBias - 1], 128);  // -0.71 truncates to 0
    // Stops at 254 because the body also reads d + 1.
    for (int d = -255; d < 255; ++d) {
        ASSERT_LE(t.cbFromDifference[kBias + d], t.cbFromDifference[kBias + d + 1]);
        ASSERT_LE(t.crFromDifference[kBias + d], t.crFromDifference[kBias + d + 1]);
    }
}

std::vector<uint8_t> bgrRow(std::initializer_list<std::array<uint8_t, 3>> rgbPixels) {
    std::vector<uint8_t> row;
    for (const auto& p : rgbPixels)
        row.insert(row.end(), {p[2], p[1], p[0]});  // host order B, G, R
    return row;
}

struct UnitCase {
    const char* name;
    std::vector<uint8_t> row;         // B, G, R pixels
    int32_t width;
    std::vector<uint8_t> expected;    // leading bytes after conversion
};

class RgbToYcbcrPairs : public ::testing::TestWithParam<UnitCase> {};

TEST_P(RgbToYcbcrPairs, Units) {
    UnitCase c = GetParam();
    std::vector<uint8_t> row = c.row;
    // A lone pixel grows from 3 bytes to 4, so the row needs room for the output, plus four guard
    // bytes.
    row.resize(std::max<size_t>(row.size(), c.expected.size()) + 4, 0xCD);
    // A pair shrinks from 6 bytes to 4, leaving old pixel bytes behind the units; the tail is
    // therefore compared with this copy, not with 0xCD.
    const std::vector<uint8_t> before = row;
    rgbToYcbcrPairs(row.data(), c.width);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + static_cast<long>(c.expected.size())), c.expected);
    // Beyond the units the row is as it was.
    EXPECT_EQ(std::vector<uint8_t>(row.begin() + static_cast<long>(c.expected.size()), row.end()),
              std::vector<uint8_t>(before.begin() + static_cast<long>(c.expected.size()), before.end()));
}

// In MixedPair red alone has chroma (86, 255) and blue (255, 108); the halves 43 + 127 and 127 +
// 54 give 170 and 181.
INSTANTIATE_TEST_SUITE_P(
    Rows, RgbToYcbcrPairs,
    ::testing::Values(
        UnitCase{"GrayPair255", bgrRow({{255, 255, 255}, {255, 255, 255}}), 2, {254, 254, 128, 128}},
        UnitCase{"GrayPair100", bgrRow({{100, 100, 100}, {100, 100, 100}}), 2, {98, 98, 128, 128}},
        // A single pixel carries its own chroma: difference 2 gives 129.
        UnitCase{"SingleGray100", bgrRow({{100, 100, 100}}), 1, {98, 0, 129, 129}},
        UnitCase{"SingleGray255", bgrRow({{255, 255, 255}}), 1, {254, 0, 128, 128}},
        // Host order is B, G, R: pure blue has luma 29 and the top Cb.
        UnitCase{"BluePair", bgrRow({{0, 0, 255}, {0, 0, 255}}), 2, {29, 29, 254, 108}},
        UnitCase{"RedPair", bgrRow({{255, 0, 0}, {255, 0, 0}}), 2, {76, 76, 86, 254}},
        // Each pixel's chroma is halved against its own luma, then added.
        UnitCase{"MixedPair", bgrRow({{255, 0, 0}, {0, 0, 255}}), 2, {76, 29, 170, 181}},
        UnitCase{"WidthThree", bgrRow({{10, 10, 10}, {10, 10, 10}, {200, 200, 200}}), 3,
                 {8, 8, 128, 128, 198, 0, 129, 129}},
        UnitCase{"WidthZero", bgrRow({{1, 2, 3}}), 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
