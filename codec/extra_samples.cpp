// Dropping extra samples: keeps the first K bytes (or bits, for samples
// narrower than a byte) of every pixel and packs them to the start of the
// row.

#include <cstring>

#include "codec/colour_conversions.h"

namespace {

// The packed output never passes the input (K < B), but for the first few
// pixels a kept run may overlap its own source: each run is loaded whole
// before it is stored. With K fixed at compile time both copies become a
// couple of register moves.
template <uint32_t K>
void packPixels(uint8_t* row, uint32_t pixelCount, uint32_t bytesPerPixel) {
    const uint8_t* in = row;
    uint8_t* out = row;
    for (uint32_t p = 0; p < pixelCount; ++p) {
        uint8_t kept[K];
        std::memcpy(kept, in, K);
        std::memcpy(out, kept, K);
        in += bytesPerPixel;
        out += K;
    }
}

// Pixels of any width in bits (a 1-bit sample with a 1-bit extra, 4-bit
// gray with 4-bit alpha): the first `kept` bits of each pixel, packed to
// the start of the row, first pixel in the most significant bit. The
// output never passes the input, and every bit is read before the bit at
// its place is written.
void packBits(uint8_t* row, uint32_t byteCount, uint32_t pixelBits, uint32_t kept) {
    const uint64_t pixels = uint64_t(byteCount) * 8 / pixelBits;
    uint64_t out = 0;
    for (uint64_t p = 0; p < pixels; ++p) {
        const uint64_t in = p * pixelBits;
        for (uint32_t b = 0; b < kept; ++b, ++out) {
            const uint64_t at = in + b;
            const bool set = (row[at >> 3] >> (7 - (at & 7))) & 1;
            const uint8_t mask = uint8_t(0x80u >> (out & 7));
            row[out >> 3] = set ? uint8_t(row[out >> 3] | mask) : uint8_t(row[out >> 3] & ~mask);
        }
    }
}

}  // namespace

void dropExtraSamples(uint8_t* row, uint32_t byteCount, int32_t bitsPerPixel, int32_t extraBits) {
    if (bitsPerPixel <= 0 || extraBits <= 0 || extraBits >= bitsPerPixel) return;
    if (bitsPerPixel % 8 != 0 || extraBits % 8 != 0) {
        packBits(row, byteCount, uint32_t(bitsPerPixel), uint32_t(bitsPerPixel - extraBits));
        return;
    }
    const int32_t bytesPerPixel = bitsPerPixel / 8;
    const int32_t kept = bytesPerPixel - extraBits / 8;
    const uint32_t pixelCount = byteCount / static_cast<uint32_t>(bytesPerPixel);
    if (pixelCount == 0)
        return;
    const uint32_t b = static_cast<uint32_t>(bytesPerPixel);
    switch (kept) {
    case 1: packPixels<1>(row, pixelCount, b); break;
    case 2: packPixels<2>(row, pixelCount, b); break;
    case 3: packPixels<3>(row, pixelCount, b); break;
    case 4: packPixels<4>(row, pixelCount, b); break;
    case 6: packPixels<6>(row, pixelCount, b); break;
    case 8: packPixels<8>(row, pixelCount, b); break;
    default: break;  // 5 and 7 (CMYK with alpha) stay for the CMYK step
    }
}
