// The YCbCr -> RGB tables against libtiff's own YCbCr conversion, over every
// code triple whose colour lies inside the RGB cube. Outside it the two
// differ by design: green is taken here from the clamped red and blue, and
// by libtiff from the chroma directly.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/colour_conversions.h"
#include "tiff/image_descriptor.h"

namespace {

struct Reference {
    uint32_t refBlackWhite[6];
    int32_t coeff[3];
};

class YcbcrAgainstLibtiff : public ::testing::TestWithParam<Reference> {};

TEST_P(YcbcrAgainstLibtiff, InGamutCodesAgree) {
    const Reference& ref = GetParam();
    ImageDescriptor d{};
    d.width = 2;
    std::copy(std::begin(ref.refBlackWhite), std::end(ref.refBlackWhite), d.refBlackWhite);
    std::copy(std::begin(ref.coeff), std::end(ref.coeff), d.ycbcrCoeff);
    buildYcbcrTables(d);

    // libtiff keeps its tables right behind the record; leave it ample room.
    std::vector<uint64_t> storage(16384);
    auto* lt = reinterpret_cast<TIFFYCbCrToRGB*>(storage.data());
    float luma[3], refbw[6];
    for (int k = 0; k < 3; ++k)
        luma[k] = static_cast<float>(ref.coeff[k]) / 1000.0f;
    for (int k = 0; k < 6; ++k)
        refbw[k] = static_cast<float>(ref.refBlackWhite[k]);
    ASSERT_GE(TIFFYCbCrToRGBInit(lt, luma, refbw), 0);

    const double lr = ref.coeff[0] / 1000.0, lg = ref.coeff[1] / 1000.0, lb = ref.coeff[2] / 1000.0;
    const auto scale = [&](int code, int k, double range) {
        return (code - static_cast<double>(ref.refBlackWhite[2 * k])) * range /
               (ref.refBlackWhite[2 * k + 1] - static_cast<double>(ref.refBlackWhite[2 * k]));
    };
    int worst = 0;
    long compared = 0;
    long beyondOne = 0;
    for (int y = 0; y < 256; ++y) {
        for (int cb = 0; cb < 256; ++cb) {
            for (int cr = 0; cr < 256; ++cr) {
                const double yy = scale(y, 0, 255), cbb = scale(cb, 1, 127), crr = scale(cr, 2, 127);
                const double r = yy + crr * (2 - 2 * lr), b = yy + cbb * (2 - 2 * lb);
                const double g = (yy - lb * b - lr * r) / lg;
                if (r < 2 || r > 253 || g < 2 || g > 253 || b < 2 || b > 253)
                    continue;  // near or beyond the cube's faces the clamps decide
                uint8_t unit[6] = {static_cast<uint8_t>(y), static_cast<uint8_t>(y), static_cast<uint8_t>(cb),
                                   static_cast<uint8_t>(cr), 0, 0};
                ycbcrPairsToRgb(unit, nullptr, d);
                uint32_t tr, tg, tb;
                TIFFYCbCrtoRGB(lt, static_cast<uint32_t>(y), cb, cr, &tr, &tg, &tb);
                const int e = std::max({std::abs(unit[0] - static_cast<int>(tr)),
                                        std::abs(unit[1] - static_cast<int>(tg)),
                                        std::abs(unit[2] - static_cast<int>(tb))});
                worst = std::max(worst, e);
                beyondOne += e > 1;
                ++compared;
            }
        }
    }
    RecordProperty("worst", worst);
    RecordProperty("compared", static_cast<int>(compared));
    EXPECT_GT(compared, 1000000);
    RecordProperty("beyondOne", static_cast<int>(beyondOne));
    EXPECT_LE(worst, 3);
    // Green is formed differently (truncated table terms here, fixed point
    // from the chroma there): about 4% differ by 2 or 3, the rest by 1 or 0.
    EXPECT_LT(beyondOne, compared / 10);
}

INSTANTIATE_TEST_SUITE_P(References, YcbcrAgainstLibtiff,
                         ::testing::Values(Reference{{0, 255, 128, 255, 128, 255}, {299, 587, 114}},
                                           Reference{{16, 235, 128, 240, 128, 240}, {299, 587, 114}},
                                           Reference{{0, 255, 128, 255, 128, 255}, {213, 715, 72}}));

}  // namespace
