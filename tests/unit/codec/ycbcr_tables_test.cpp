#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "ycbcr_test_descriptor.h"

namespace {

TEST(BuildYcbcrTables, DefaultsGiveTheTiffRelations) {
    const YcbcrTables& t = ycbcrDescriptor(8).ycbcrTables;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t.lumaScale[i], i);
    // Chroma times 2 - 2·0.114 = 1.772 (blue) and 2 - 2·0.299 = 1.402 (red),
    // truncated toward zero on both sides of 128.
    EXPECT_EQ(t.cbToBlue[128], 0);
    EXPECT_EQ(t.cbToBlue[129], 1);
    EXPECT_EQ(t.cbToBlue[127], -1);
    EXPECT_EQ(t.cbToBlue[255], 225);
    EXPECT_EQ(t.cbToBlue[0], -226);
    EXPECT_EQ(t.crToRed[255], 178);
    EXPECT_EQ(t.crToRed[0], -179);
    EXPECT_EQ(t.lumaToGreen[255], 434);
    EXPECT_EQ(t.redToGreen[255], 129);
    EXPECT_EQ(t.blueToGreen[255], 49);
}

// Studio-range reference values: where the truncations fall depends on the
// order of products and divisions ((72·127/112)·886·2/1000 is 143, the
// single fraction 72·127·1772/112000 would be 145), and codes below black
// give negative luma, truncated toward zero (-18, not -19).
TEST(BuildYcbcrTables, ReferenceBlackWhiteAndOrderOfOperations) {
    const YcbcrTables& t = ycbcrDescriptor(8, 2, 2, {16, 235, 128, 240, 128, 240}).ycbcrTables;
    EXPECT_EQ(t.lumaScale[100], 97);
    EXPECT_EQ(t.lumaScale[0], -18);
    EXPECT_EQ(t.lumaScale[255], 278);
    EXPECT_EQ(t.cbToBlue[200], 143);
    EXPECT_EQ(t.cbToBlue[0], -256);
    EXPECT_EQ(t.crToRed[200], 113);
    EXPECT_EQ(t.lumaToGreen[0], -30);
}

TEST(BuildYcbcrTables, LumaCoefficients) {
    const YcbcrTables& t = ycbcrDescriptor(8, 2, 2, {0, 255, 128, 255, 128, 255}, {213, 715, 72}).ycbcrTables;
    EXPECT_EQ(t.cbToBlue[255], 235);
    EXPECT_EQ(t.crToRed[255], 199);
    EXPECT_EQ(t.lumaToGreen[255], 356);
    EXPECT_EQ(t.redToGreen[255], 75);
    EXPECT_EQ(t.blueToGreen[255], 25);
}

// Values the interpreter never accepts must not divide by zero or overflow;
// they fall back to the defaults.
struct BadValues {
    const char* name;
    uint32_t refBlackWhite[6];
    int32_t coeff[3];
};

class BuildYcbcrTablesGuard : public ::testing::TestWithParam<BadValues> {};

TEST_P(BuildYcbcrTablesGuard, FallsBackToDefaults) {
    const BadValues& c = GetParam();
    const ImageDescriptor bad = ycbcrDescriptor(8, 2, 2, c.refBlackWhite, c.coeff);
    const ImageDescriptor good = ycbcrDescriptor(8);
    EXPECT_EQ(std::memcmp(&bad.ycbcrTables, &good.ycbcrTables, sizeof(YcbcrTables)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, BuildYcbcrTablesGuard,
    ::testing::Values(BadValues{"LumaWhiteIsBlack", {100, 100, 128, 255, 128, 255}, {299, 587, 114}},
                      BadValues{"CbBlackAboveWhite", {0, 255, 200, 100, 128, 255}, {299, 587, 114}},
                      BadValues{"CrWhiteTooLarge", {0, 255, 128, 255, 128, 256}, {299, 587, 114}},
                      BadValues{"HugeValues", {0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 7, 7}, {299, 587, 114}},
                      BadValues{"GreenWeightZero", {0, 255, 128, 255, 128, 255}, {413, 0, 587}},
                      BadValues{"SumNotThousand", {0, 255, 128, 255, 128, 255}, {300, 600, 114}},
                      BadValues{"NegativeWeight", {0, 255, 128, 255, 128, 255}, {-1, 1001, 0}},
                      BadValues{"OverflowingWeights", {0, 255, 128, 255, 128, 255},
                                {INT32_MAX, INT32_MAX, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
