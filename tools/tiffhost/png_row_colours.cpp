#include "png_row_colours.h"

namespace {

// Sample `index` of a row of `depth`-bit samples (1, 2, 4, 8, 16; packed
// most significant bit first, 16 bits most significant byte first), at 8
// bits.
uint8_t sampleAt(const uint8_t* row, uint64_t index, int depth) {
    if (depth == 16) return row[2 * index];
    if (depth == 8) return row[index];
    const uint64_t bit = index * uint64_t(depth);
    const uint32_t top = (1u << depth) - 1;
    const uint32_t value = (row[bit / 8] >> (8 - depth - int(bit % 8))) & top;
    return uint8_t(value * 255 / top);
}

// The palette index at `x` (1, 2, 4 or 8 bits), unscaled.
uint32_t indexAt(const uint8_t* row, uint64_t x, int depth) {
    const uint64_t bit = x * uint64_t(depth);
    return (row[bit / 8] >> (8 - depth - int(bit % 8))) & ((1u << depth) - 1);
}

}  // namespace

void pngRowToRgb(const PngHeader& header, const uint8_t* pngRow, uint8_t* rgb) {
    const int depth = header.bitDepth;
    for (uint64_t x = 0; x < header.width; ++x, rgb += 3) {
        switch (header.colorType) {
        case PNG_PALETTE: {
            const size_t at = 3 * size_t(indexAt(pngRow, x, depth));
            for (size_t c = 0; c < 3; ++c)
                rgb[c] = at + 2 < header.palette.size() ? header.palette[at + c] : 0;
            break;
        }
        case PNG_RGB:
        case PNG_RGBA: {
            const uint64_t samples = header.colorType == PNG_RGB ? 3 : 4;
            for (uint64_t c = 0; c < 3; ++c) rgb[c] = sampleAt(pngRow, samples * x + c, depth);
            break;
        }
        default: {  // gray, with or without alpha
            const uint64_t samples = header.colorType == PNG_GRAY ? 1 : 2;
            rgb[0] = rgb[1] = rgb[2] = sampleAt(pngRow, samples * x, depth);
            break;
        }
        }
    }
}
