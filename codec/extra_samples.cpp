// Dropping extra samples: keeps the first K bytes of every pixel and packs
// them to the start of the row.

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

}  // namespace

void dropExtraSamples(uint8_t* row, uint32_t byteCount, int32_t bitsPerPixel, int32_t extraBits) {
    if (bitsPerPixel % 8 != 0 || extraBits % 8 != 0 || bitsPerPixel <= 0 || extraBits <= 0)
        return;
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
