// Both YCbCr directions against the plain floating-point relations of TIFF
// 6.0 with the BT.601 luma weights and full-range reference values:
//   Y = 0.299 R + 0.587 G + 0.114 B, Cb = (B - Y) / 1.772 + 128,
//   Cr = (R - Y) / 1.402 + 128, and their inverse.
// The table arithmetic truncates where the formulas round, so the
// tolerances are a few codes: decoding is within 3; encoding floors each of
// the three luma terms (luma up to 3 codes low, chroma against that low
// luma), which green amplifies to 6. A wrong table, coefficient or channel
// order is off by tens.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ycbcr_test_descriptor.h"

namespace {

struct Rgb {
    int r, g, b;
};

int clampRound(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
}

void formulaToYcbcr(Rgb c, uint8_t out[3]) {
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    out[0] = static_cast<uint8_t>(clampRound(y));
    out[1] = static_cast<uint8_t>(clampRound((c.b - y) / 1.772 + 128));
    out[2] = static_cast<uint8_t>(clampRound((c.r - y) / 1.402 + 128));
}

Rgb formulaToRgb(int y, int cb, int cr) {
    const double r = y + 1.402 * (cr - 128);
    const double b = y + 1.772 * (cb - 128);
    const double g = (y - 0.299 * r - 0.114 * b) / 0.587;
    return {clampRound(r), clampRound(g), clampRound(b)};
}

int maxError(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Two equal pixels per unit, so chroma averaging plays no part.
Rgb tablesToRgb(const ImageDescriptor& d, const uint8_t ycc[3]) {
    uint8_t unit[6] = {ycc[0], ycc[0], ycc[1], ycc[2], 0, 0};
    ycbcrPairsToRgb(unit, nullptr, d);
    return {unit[0], unit[1], unit[2]};
}

void tablesToYcbcr(Rgb c, uint8_t out[3]) {
    uint8_t row[6] = {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r),
                      static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r)};
    rgbToYcbcrPairs(row, 2);
    out[0] = row[0];
    out[1] = row[2];
    out[2] = row[3];
}

template <typename Fn>
int worstOverGrid(Fn roundTrip) {
    int worst = 0;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5)
                worst = std::max(worst, roundTrip(Rgb{r, g, b}));
    return worst;
}

TEST(YcbcrRoundTrip, FormulaEncodeTableDecode) {
    const ImageDescriptor d = ycbcrDescriptor(2, 2, 1);
    const int worst = worstOverGrid([&](Rgb c) {
        uint8_t ycc[3];
        formulaToYcbcr(c, ycc);
        return maxError(tablesToRgb(d, ycc), c);
    });
    RecordProperty("worst", worst);
    EXPECT_LE(worst, 3);
}

TEST(YcbcrRoundTrip, TableEncodeFormulaDecode) {
    const int worst = worstOverGrid([&](Rgb c) {
        uint8_t ycc[3];
        tablesToYcbcr(c, ycc);
        return maxError(formulaToRgb(ycc[0], ycc[1], ycc[2]), c);
    });
    RecordProperty("worst", worst);
    EXPECT_LE(worst, 6);
}

TEST(YcbcrRoundTrip, TableEncodeTableDecode) {
    const ImageDescriptor d = ycbcrDescriptor(2, 2, 1);
    const int worst = worstOverGrid([&](Rgb c) {
        uint8_t ycc[3];
        tablesToYcbcr(c, ycc);
        return maxError(tablesToRgb(d, ycc), c);
    });
    RecordProperty("worst", worst);
    EXPECT_LE(worst, 6);
}

}  // namespace
