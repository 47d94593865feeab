// Host RGB (B, G, R bytes) -> YCbCr 2x1 data units for saving. The 4-byte
// units trail the 6-byte pixel pairs they come from, so one buffer serves.

#include "codec/colour_conversions.h"
#include "codec/ycbcr_save_tables.h"

namespace {

constexpr const YcbcrSaveTables& kTables = kYcbcrSaveTables;

// At most 76 + 149 + 29 = 254.
inline int32_t lumaOf(const uint8_t* bgr) {
    return kTables.lumaFromRed[bgr[2]] + kTables.lumaFromGreen[bgr[1]] +
           kTables.lumaFromBlue[bgr[0]];
}

// Blue or red less its luma lies in -254..255, inside the tables' -255..255.
inline int32_t cbOf(const uint8_t* bgr, int32_t luma) {
    return kTables.cbFromDifference[bgr[0] - luma + YcbcrSaveTables::kDifferenceBias];
}

inline int32_t crOf(const uint8_t* bgr, int32_t luma) {
    return kTables.crFromDifference[bgr[2] - luma + YcbcrSaveTables::kDifferenceBias];
}

}  // namespace

void rgbToYcbcrPairs(uint8_t* row, int32_t width) {
    if (width < 1)
        return;
    const uint8_t* in = row;
    uint8_t* out = row;
    // Each unit is computed whole before it is stored: the first unit's
    // output covers its own input.
    for (int32_t p = 0; p < width / 2; ++p) {
        const int32_t y0 = lumaOf(in), y1 = lumaOf(in + 3);
        const int32_t cb = (cbOf(in, y0) >> 1) + (cbOf(in + 3, y1) >> 1);
        const int32_t cr = (crOf(in, y0) >> 1) + (crOf(in + 3, y1) >> 1);
        out[0] = static_cast<uint8_t>(y0);
        out[1] = static_cast<uint8_t>(y1);
        out[2] = static_cast<uint8_t>(cb);
        out[3] = static_cast<uint8_t>(cr);
        in += 6;
        out += 4;
    }
    // A last single pixel: the missing second pixel has luma 0, and the unit
    // carries this pixel's own chroma, not the average with nothing.
    if (width % 2 != 0) {
        const int32_t y = lumaOf(in);
        const int32_t cb = cbOf(in, y), cr = crOf(in, y);
        out[0] = static_cast<uint8_t>(y);
        out[1] = 0;
        out[2] = static_cast<uint8_t>(cb);
        out[3] = static_cast<uint8_t>(cr);
    }
}
