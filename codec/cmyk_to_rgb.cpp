// CMYK -> RGB: each colour is the sample maximum less its ink and the black
// ink, clamped to the sample range. The RGB pixel is never longer than the
// CMYK pixel it comes from, so the output trails the input in one buffer.

#include "codec/colour_conversions.h"
#include "codec/sample16.h"

namespace {

template <int32_t Max>
inline int32_t inkToColour(int32_t ink, int32_t black) {
    const int32_t v = Max - ink - black;
    if (v >= Max)
        return Max;
    return v <= 0 ? 0 : v;
}

}  // namespace

void cmykToRgb8(uint8_t* row, int32_t pixelCount, bool alpha, int32_t skipSamples) {
    const int32_t skip = skipSamples > 0 ? skipSamples : 0;
    const int64_t inStep = 4 + (alpha ? 1 : 0) + static_cast<int64_t>(skip);
    const int32_t outStep = alpha ? 4 : 3;
    const uint8_t* in = row;
    uint8_t* out = row;
    for (int32_t p = 0; p < pixelCount; ++p) {
        // All input samples are read before the first write: for the first
        // pixel the output covers them.
        const int32_t c = in[0], m = in[1], y = in[2], k = in[3];
        const uint8_t a = alpha ? in[4] : 0;
        out[0] = static_cast<uint8_t>(inkToColour<255>(c, k));
        out[1] = static_cast<uint8_t>(inkToColour<255>(m, k));
        out[2] = static_cast<uint8_t>(inkToColour<255>(y, k));
        if (alpha)
            out[3] = a;
        in += inStep;
        out += outStep;
    }
}

void cmykToRgb16(uint8_t* row, int32_t pixelCount, bool alpha, int32_t skipSamples) {
    const int32_t skip = skipSamples > 0 ? skipSamples : 0;
    const int64_t inStep = 2 * (4 + (alpha ? 1 : 0) + static_cast<int64_t>(skip));
    const int32_t outStep = alpha ? 8 : 6;
    const uint8_t* in = row;
    uint8_t* out = row;
    for (int32_t p = 0; p < pixelCount; ++p) {
        const int32_t c = loadSample16(in), m = loadSample16(in + 2);
        const int32_t y = loadSample16(in + 4), k = loadSample16(in + 6);
        const uint16_t a = alpha ? loadSample16(in + 8) : 0;
        storeSample16(out, static_cast<uint32_t>(inkToColour<65535>(c, k)));
        storeSample16(out + 2, static_cast<uint32_t>(inkToColour<65535>(m, k)));
        storeSample16(out + 4, static_cast<uint32_t>(inkToColour<65535>(y, k)));
        if (alpha)
            storeSample16(out + 6, a);
        in += inStep;
        out += outStep;
    }
}
