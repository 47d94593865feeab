// Samples of 32 bits (gray of integers or floats, as GDAL, tifffile and
// Pillow write them): libtiff writes them in both byte orders, in strips
// and tiles, uncompressed, PackBits and LZW with and without Predictor 2
// (and the floating-point Predictor 3);
// fltLoad must deliver libtiff's samples least significant byte first,
// negative signed samples set to 0, WhiteIsZero inverted.
#include <gtest/gtest.h>

#include "frame/entry_points.h"
#include "support/host_rig.h"
#include "support_libtiff/libtiff_layouts.h"
#include "support_libtiff/real_world_oracle.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

struct WideCase {
    const char* name;
    bool bigEndian;
    uint16_t samples;
    uint16_t photometric;
    uint16_t sampleFormat;  // 1 unsigned, 2 signed, 3 floating point
    uint16_t compression;
    uint16_t predictor;
    bool tiled;
};

void PrintTo(const WideCase& c, std::ostream* out) { *out << c.name; }

constexpr WideCase kCases[] = {
    {"gray32_ii", false, 1, 1, 1, 1, 1, false},
    {"gray32_mm", true, 1, 1, 1, 1, 1, false},
    {"gray32_tiled_mm", true, 1, 1, 1, 1, 1, true},
    {"gray32_packbits_mm", true, 1, 1, 1, 32773, 1, false},
    {"gray32_white_lzw_mm", true, 1, 0, 1, 5, 1, false},
    {"gray32_lzw_predictor_ii", false, 1, 1, 1, 5, 2, false},
    {"gray32_lzw_predictor_mm", true, 1, 1, 1, 5, 2, false},
    {"gray32_lzw_predictor_tiled_mm", true, 1, 1, 1, 5, 2, true},
    {"gray32_signed_ii", false, 1, 1, 2, 1, 1, false},
    {"gray32_signed_mm", true, 1, 1, 2, 1, 1, false},
    {"gray32_signed_lzw_predictor_mm", true, 1, 1, 2, 5, 2, false},
    {"gray32_float_mm", true, 1, 1, 3, 1, 1, false},
    {"gray32_float_packbits_ii", false, 1, 1, 3, 32773, 1, false},
    // Two 32-bit samples, the second alpha: a 32-bit gray page.
    {"gray32_alpha_lzw_predictor_mm", true, 2, 1, 1, 5, 2, false},
    // The floating-point predictor: byte planes, in no byte order.
    {"gray32_float_lzw_predictor3_ii", false, 1, 1, 3, 5, 3, false},
    {"gray32_float_lzw_predictor3_mm", true, 1, 1, 3, 5, 3, false},
    {"gray32_float_lzw_predictor3_tiled_mm", true, 1, 1, 3, 5, 3, true},
    {"gray32_float_alpha_lzw_predictor3_ii", false, 2, 1, 3, 5, 3, false},
};

Layout layoutOf(const WideCase& c) {
    Layout l;
    l.name = c.name;
    l.seed = 900;
    LayoutParams& p = l.p;
    p.bigEndian = c.bigEndian;
    p.width = 37;
    p.height = 21;
    p.bitsPerSample = 32;
    p.samplesPerPixel = c.samples;
    p.extraSamples = c.samples - 1;
    p.photometric = c.photometric;
    p.sampleFormat = c.sampleFormat;
    p.compression = c.compression;
    p.predictor = c.predictor;
    p.rowsPerStrip = 5;
    if (c.tiled) p.tileWidth = p.tileLength = 16;
    return l;
}

class WideSamplesLoad : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideSamplesLoad, DeliversLibtiffSamplesInHostOrder) {
    const Layout layout = layoutOf(GetParam());
    TempFile file(layout.name + ".tif");
    std::string error;
    ASSERT_TRUE(layout.write(file.path(), &error)) << error;
    LibtiffPage page;
    ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false, &error)) << error;
    realworld::ExtraTags extra;
    ASSERT_TRUE(realworld::readExtraTags(file.path(), 1, extra));
    std::string why;
    const std::optional<Bytes> expected = realworld::expectedRows(page, extra, 32, why);
    ASSERT_TRUE(expected) << why;

    LoadCall call(file.path(), int32_t(layout.p.width), int32_t(layout.p.height), 32);
    ASSERT_TRUE(call.ready());
    ASSERT_EQ(fltLoad(call.request()), FLT_OK);
    EXPECT_EQ(call.rows().problems(), "");
    EXPECT_TRUE(call.rows().packedRows(packedRowBytes(layout.p.width, 32)) == *expected)
        << "rows differ from libtiff's samples";
}

INSTANTIATE_TEST_SUITE_P(Layouts, WideSamplesLoad, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testkit
