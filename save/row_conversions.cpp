/*
 * Rearranges the samples of a single row, with no state kept between calls. The 12-bit and
 * byte-swapping functions work in place; the CMYK ones write more than they read, so they need a
 * separate output row.
 */
#include "save/row_conversions.h"

#include <cstring>

void repackTwelveBitRow(uint8_t* row, uint32_t width) {
    uint8_t* p = row;
    for (uint32_t pair = 0; pair < width / 2; ++pair, p += 3) {
        // Both pixels are read before any byte is overwritten. Bytes BC 3A 12 give a = 0xABC and b
        // = 0x123, stored as AB C1 23.
        const uint32_t a = p[0] | uint32_t(p[1] & 0x0F) << 8;
        const uint32_t b = p[1] >> 4 | uint32_t(p[2]) << 4;
        p[0] = static_cast<uint8_t>(a >> 4);
        p[1] = static_cast<uint8_t>((a & 0x0F) << 4 | b >> 8);
        p[2] = static_cast<uint8_t>(b);
    }
    if (width % 2 != 0) {
        // The mask drops the unused high half of the second byte.
        const uint32_t a = (p[0] | uint32_t(p[1]) << 8) & 0x0FFF;
        p[0] = static_cast<uint8_t>(a >> 4);
        p[1] = static_cast<uint8_t>((a & 0x0F) << 4);
    }
}

namespace {

template <typename Sample>
inline void inksOf(const Sample* bgr, Sample* cmyk, uint32_t max) {
    // Blue 10, green 20, red 30 at max 255 give 225, 235, 245, so k is 225 and the inks are 0, 10,
    // 20, 225.
    const uint32_t c = max - bgr[2], m = max - bgr[1], y = max - bgr[0];
    uint32_t k = c < m ? c : m;
    if (y < k) k = y;
    cmyk[0] = static_cast<Sample>(c - k);
    cmyk[1] = static_cast<Sample>(m - k);
    cmyk[2] = static_cast<Sample>(y - k);
    cmyk[3] = static_cast<Sample>(k);
}

}  // namespace

void bgrToCmyk8(const uint8_t* in, uint8_t* out, uint32_t width, bool alpha) {
    const uint32_t step = alpha ? 4 : 3;
    for (uint32_t x = 0; x < width; ++x, in += step) {
        inksOf<uint8_t>(in, out, 0xFF);
        out += 4;
        if (alpha) *out++ = in[3];
    }
}

void bgrToCmyk16(const uint8_t* in, uint8_t* out, uint32_t width, bool alpha) {
    const uint32_t samples = alpha ? 4 : 3;
    for (uint32_t x = 0; x < width; ++x, in += 2 * samples) {
        // Copied through local arrays because byte rows need not be aligned for 16-bit access.
        uint16_t bgra[4] = {}, cmyka[5];
        std::memcpy(bgra, in, 2 * samples);
        inksOf<uint16_t>(bgra, cmyka, 0xFFFF);
        cmyka[4] = bgra[3];
        std::memcpy(out, cmyka, 2 * (samples + 1));
        out += 2 * (samples + 1);
    }
}

void swapSamples16(uint8_t* row, uint32_t bytes) {
    // An odd last byte stays as it is.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t t = row[i];
        row[i] = row[i + 1];
        row[i + 1] = t;
    }
}
