#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ycbcr_test_descriptor.h"

namespace {

struct PixelCase {
    uint8_t y, cb, cr;
    uint8_t r, g, b;
};

// Default tables. Green is taken from the clamped red and blue: (150, 44, 21)
// has red -150 and blue 2 before clamping, and green 255 only because red
// indexes its table at 0.
const PixelCase kPixels[] = {
    {0, 128, 128, 0, 0, 0},
    {255, 128, 128, 255, 255, 255},
    {100, 128, 128, 100, 101, 100},
    {76, 85, 255, 254, 0, 0},
    {150, 44, 21, 0, 255, 2},
};

TEST(YcbcrPairsToRgb, KnownPixels) {
    const ImageDescriptor d = ycbcrDescriptor(2);
    for (const auto& p : kPixels) {
        SCOPED_TRACE(::testing::Message() << int(p.y) << " " << int(p.cb) << " " << int(p.cr));
        uint8_t unit[6] = {p.y, p.y, p.cb, p.cr, 0, 0};
        ycbcrPairsToRgb(unit, nullptr, d);
        const uint8_t expected[6] = {p.r, p.g, p.b, p.r, p.g, p.b};
        EXPECT_EQ(std::vector<uint8_t>(unit, unit + 6), std::vector<uint8_t>(expected, expected + 6));
    }
}

// A luma code below the reference black converts toward black, not white.
TEST(YcbcrPairsToRgb, LumaBelowBlackIsBlack) {
    const ImageDescriptor d = ycbcrDescriptor(2, 2, 1, {16, 235, 128, 240, 128, 240});
    uint8_t unit[6] = {0, 10, 128, 128, 0, 0};
    ycbcrPairsToRgb(unit, nullptr, d);
    EXPECT_EQ(std::vector<uint8_t>(unit, unit + 6), std::vector<uint8_t>(6, 0));
}

// Width 1 still converts the whole unit: 6 bytes, and nothing after them.
TEST(YcbcrPairsToRgb, WidthOneWritesSixBytes) {
    const ImageDescriptor d = ycbcrDescriptor(1);
    std::vector<uint8_t> buf = {255, 0, 128, 128, 0xCD, 0xCD, 0xCD, 0xCD};
    ycbcrPairsToRgb(buf.data(), nullptr, d);
    const std::vector<uint8_t> expected = {255, 255, 255, 0, 0, 0, 0xCD, 0xCD};
    EXPECT_EQ(buf, expected);
    EXPECT_EQ(ycbcrPairsOutputSize(1), 6);
}

// In place (working backwards over the row) and into a separate output give
// the same pixels; the separate form leaves its input alone.
TEST(YcbcrPairsToRgb, InPlaceMatchesSeparateOutput) {
    std::mt19937 rng(7);
    for (int32_t width = 1; width <= 9; ++width) {
        SCOPED_TRACE(width);
        const ImageDescriptor d = ycbcrDescriptor(width);
        const size_t outSize = static_cast<size_t>(ycbcrPairsOutputSize(width));
        std::vector<uint8_t> input(outSize);
        for (size_t i = 0; i < static_cast<size_t>(4 * ((width + 1) / 2)); ++i)
            input[i] = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> original = input;
        std::vector<uint8_t> separate(outSize + 4, 0xCD);
        ycbcrPairsToRgb(input.data(), separate.data(), d);
        EXPECT_EQ(input, original);
        ycbcrPairsToRgb(input.data(), nullptr, d);
        EXPECT_EQ(std::vector<uint8_t>(separate.begin(), separate.begin() + static_cast<long>(outSize)), input);
        EXPECT_EQ(separate[outSize], 0xCD);
    }
}

// Layouts of h x v units. The luma of every pixel names its place, the
// chroma of every unit differs, so a pixel taken from the wrong byte, the
// wrong unit or the wrong row shows.
struct Layout {
    int32_t h, v, width;
};

class YcbcrBlocksLayout : public ::testing::TestWithParam<Layout> {};

uint8_t lumaAt(int32_t row, int32_t column) {
    return static_cast<uint8_t>(20 + row * 50 + column * 3);
}

TEST_P(YcbcrBlocksLayout, PlacesEveryUnit) {
    const auto [h, v, width] = GetParam();
    const ImageDescriptor d = ycbcrDescriptor(width, h, v);
    const YcbcrTables& t = d.ycbcrTables;
    const int32_t units = (width + h - 1) / h;
    std::vector<uint8_t> input;
    for (int32_t u = 0; u < units; ++u) {
        for (int32_t j = 0; j < v; ++j)
            for (int32_t i = 0; i < h; ++i)
                input.push_back(lumaAt(j, u * h + i));
        input.push_back(static_cast<uint8_t>(100 + 11 * u));  // Cb
        input.push_back(static_cast<uint8_t>(150 - 13 * u));  // Cr
    }
    ASSERT_EQ(static_cast<int64_t>(input.size()), ycbcrBlocksInputSize(width, h, v));

    const int64_t size = ycbcrBlocksOutputSize(d);
    const int64_t stride = ycbcrBlockStride(width);
    std::vector<uint8_t> out(static_cast<size_t>(size) + 16, 0xCD);
    ycbcrBlocksToRgb(input.data(), out.data(), d);

    auto clamp = [](int32_t x) { return x < 0 ? 0 : (x > 255 ? 255 : x); };
    for (int32_t j = 0; j < v; ++j) {
        // The last row shows the whole last unit; the other rows their image
        // pixels (what lies past the width may be overwritten by the next row).
        const int32_t columns = j == v - 1 ? units * h : width;
        for (int32_t x = 0; x < columns; ++x) {
            SCOPED_TRACE(::testing::Message() << "row " << j << " column " << x);
            const int32_t u = x / h;
            const int32_t y = lumaAt(j, x);
            const int32_t r = clamp(t.lumaScale[y] + t.crToRed[150 - 13 * u]);
            const int32_t b = clamp(t.lumaScale[y] + t.cbToBlue[100 + 11 * u]);
            const int32_t g = clamp(t.lumaToGreen[y] - t.redToGreen[r] - t.blueToGreen[b]);
            const uint8_t* px = out.data() + j * stride + x * 3;
            ASSERT_EQ(px[0], r);
            ASSERT_EQ(px[1], g);
            ASSERT_EQ(px[2], b);
        }
    }
    for (size_t i = static_cast<size_t>(size); i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xCD) << "written past the output size at " << i;
}

std::vector<Layout> allLayouts() {
    std::vector<Layout> layouts;
    for (int32_t h : {1, 2, 4})
        for (int32_t v : {1, 2, 4})
            for (int32_t width : {1, 3, 5, 6, 7, 8, 9})
                layouts.push_back({h, v, width});
    return layouts;
}

INSTANTIATE_TEST_SUITE_P(AllFactors, YcbcrBlocksLayout, ::testing::ValuesIn(allLayouts()),
                         [](const auto& info) {
                             return std::to_string(info.param.h) + "x" + std::to_string(info.param.v) +
                                    "_width" + std::to_string(info.param.width);
                         });

TEST(YcbcrBlocksToRgb, NothingWithoutOutputOrWithBadFactors) {
    const uint8_t input[18] = {};
    ycbcrBlocksToRgb(input, nullptr, ycbcrDescriptor(2));
    uint8_t out[64];
    std::memset(out, 0xCD, sizeof out);
    ycbcrBlocksToRgb(input, out, ycbcrDescriptor(2, 3, 2));
    ycbcrBlocksToRgb(input, out, ycbcrDescriptor(2, 2, 0));
    ycbcrBlocksToRgb(input, out, ycbcrDescriptor(0, 2, 2));
    for (uint8_t byte : out)
        ASSERT_EQ(byte, 0xCD);
}

struct SizeCase {
    int32_t width, h, v;
    int64_t stride, input, output;
};

TEST(YcbcrBlocksSizes, SixtyFourBitArithmetic) {
    const SizeCase cases[] = {
        {1, 1, 1, 4, 3, 3},
        {3, 2, 1, 12, 8, 12},
        {5, 2, 2, 16, 18, 34},  // the last unit reaches 2 bytes past the stride
        {6, 4, 2, 20, 20, 44},
        {7, 4, 4, 24, 36, 96},
        {INT32_MAX, 4, 4, 6442450944, 536870912LL * 18, 3 * 6442450944LL + 6442450944LL},
        {0, 2, 2, 0, 0, 0},
        {-5, 2, 2, 0, 0, 0},
        {5, 3, 2, 16, 0, 0},
        {5, 2, 8, 16, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " " << c.h << "x" << c.v);
        EXPECT_EQ(ycbcrBlockStride(c.width), c.stride);
        EXPECT_EQ(ycbcrBlocksInputSize(c.width, c.h, c.v), c.input);
        EXPECT_EQ(ycbcrBlocksOutputSize(c.width, c.h, c.v), c.output);
    }
    EXPECT_EQ(ycbcrPairsOutputSize(INT32_MAX), 6LL * (1LL << 30));
}

}  // namespace
