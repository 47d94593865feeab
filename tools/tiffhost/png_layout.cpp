#include "png_layout.h"

#include <algorithm>
#include <cstring>

namespace {

// Colour order of a gray bitmap deeper than 8 bits.
constexpr int32_t kDeepGray = 2;

size_t packedBytes(uint32_t width, int32_t bitsPerPixel) {
    return static_cast<size_t>((uint64_t{width} * static_cast<uint32_t>(bitsPerPixel) + 7) / 8);
}

// Pixel x of a row of packed pixels, most significant bit first.
uint32_t packedPixel(const uint8_t* row, uint32_t x, int32_t depth) {
    const uint64_t bit = uint64_t{x} * static_cast<uint32_t>(depth);
    uint32_t value = 0;
    for (int32_t i = 0; i < depth; ++i) {
        const uint64_t b = bit + static_cast<uint64_t>(i);
        value = (value << 1) | ((row[b / 8] >> (7 - b % 8)) & 1u);
    }
    return value;
}

void startImage(const LoadedRows& loaded, PngImage& image, int colorType, int bitDepth,
                size_t rowBytes) {
    image.width = static_cast<uint32_t>(loaded.width);
    image.height = static_cast<uint32_t>(loaded.height);
    image.colorType = colorType;
    image.bitDepth = bitDepth;
    image.significantBits = 0;
    image.palette.clear();
    image.rowBytes = rowBytes;
    image.pixels.assign(rowBytes * image.height, 0);
    image.xDpi = loaded.xResolution;
    image.yDpi = loaded.yResolution;
}

const uint8_t* sourceRow(const LoadedRows& loaded, uint32_t y) {
    return loaded.rows + size_t{y} * static_cast<size_t>(loaded.bytesPerLine);
}

// Rows whose bytes PNG takes as they are: packed pixels of 1, 2, 4 or 8
// bits, and 8-bit samples.
void copyRows(const LoadedRows& loaded, PngImage& image, int colorType, int bitDepth) {
    startImage(loaded, image, colorType, bitDepth,
               packedBytes(static_cast<uint32_t>(loaded.width), loaded.bitsPerPixel));
    for (uint32_t y = 0; y < image.height; ++y)
        std::memcpy(&image.pixels[y * image.rowBytes], sourceRow(loaded, y), image.rowBytes);
}

// 16-bit samples: the bitmap holds them least significant byte first.
void swapRows(const LoadedRows& loaded, PngImage& image, int colorType) {
    startImage(loaded, image, colorType, 16,
               packedBytes(static_cast<uint32_t>(loaded.width), loaded.bitsPerPixel));
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = sourceRow(loaded, y);
        uint8_t* out = &image.pixels[y * image.rowBytes];
        for (size_t i = 0; i + 1 < image.rowBytes; i += 2) {
            out[i] = in[i + 1];
            out[i + 1] = in[i];
        }
    }
}

// 12-bit gray as the bitmap holds it: two samples in three bytes, read as a
// little-endian 24-bit number S0 + S1 * 4096; an odd last sample in the low
// 12 bits of a little-endian 16-bit value. PNG gets 16-bit samples with the
// 12 bits scaled up and an sBIT of 12.
void gray12Rows(const LoadedRows& loaded, PngImage& image) {
    startImage(loaded, image, PNG_GRAY, 16, size_t{2} * static_cast<uint32_t>(loaded.width));
    image.significantBits = 12;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = sourceRow(loaded, y);
        uint8_t* out = &image.pixels[y * image.rowBytes];
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* group = in + size_t{x / 2} * 3;
            uint32_t sample;
            if (x % 2 == 0)
                sample = (group[0] | (uint32_t{group[1]} << 8)) & 0xFFF;
            else
                sample = (group[1] >> 4) | (uint32_t{group[2]} << 4);
            const uint32_t wide = (sample << 4) | (sample >> 8);
            out[2 * x] = static_cast<uint8_t>(wide >> 8);
            out[2 * x + 1] = static_cast<uint8_t>(wide);
        }
    }
}

// Packed pixels of a depth PNG cannot take (3, 5, 6, 7 bits) spread to one
// byte each; gray values are scaled to 0..255, palette indices kept.
void spreadRows(const LoadedRows& loaded, PngImage& image, int colorType) {
    startImage(loaded, image, colorType, 8, static_cast<uint32_t>(loaded.width));
    const uint32_t top = (1u << loaded.bitsPerPixel) - 1;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = sourceRow(loaded, y);
        uint8_t* out = &image.pixels[y * image.rowBytes];
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t v = packedPixel(in, x, loaded.bitsPerPixel);
            out[x] = static_cast<uint8_t>(colorType == PNG_GRAY ? (v * 255 + top / 2) / top : v);
        }
    }
}

bool pngDepth(int32_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

// The palette is the ramp PNG itself gives gray samples of that depth.
bool isGrayRamp(const uint8_t* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t g = i * 255 / (count - 1);
        const uint8_t* e = entries + 4 * i;
        if (e[0] != g || e[1] != g || e[2] != g) return false;
    }
    return true;
}

// PLTE: the loaded colours, and as many more entries of the table as the
// highest index in the image needs.
void addPalette(const LoadedRows& loaded, PngImage& image, uint32_t colors, uint32_t limit) {
    const int32_t depth = image.bitDepth;
    uint32_t highest = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            highest = std::max(highest, packedPixel(image.row(y), x, depth));
    const uint32_t count = std::min(std::max(colors, highest + 1), limit);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = loaded.paletteEntries + 4 * i;  // blue, green, red, 0
        image.palette.insert(image.palette.end(), {e[2], e[1], e[0]});
    }
}

bool layOutIndexed(const LoadedRows& loaded, PngImage& image) {
    const int32_t depth = loaded.bitsPerPixel;
    const uint32_t limit = depth >= 8 ? 256u : 1u << depth;
    const uint32_t colors = loaded.paletteEntries
                                ? static_cast<uint32_t>(std::clamp<int32_t>(
                                      loaded.colorCount, 0, static_cast<int32_t>(limit)))
                                : 0;
    // Without colours the samples are gray levels, 0 black.
    if (colors == 0) {
        if (pngDepth(depth))
            copyRows(loaded, image, PNG_GRAY, depth);
        else
            spreadRows(loaded, image, PNG_GRAY);
        return true;
    }
    // A full ramp of 2, 4 or 8 bits is gray; bilevel pages keep their two colours.
    if (depth > 1 && pngDepth(depth) && colors == limit &&
        isGrayRamp(loaded.paletteEntries, colors)) {
        copyRows(loaded, image, PNG_GRAY, depth);
        return true;
    }
    if (pngDepth(depth))
        copyRows(loaded, image, PNG_PALETTE, depth);
    else
        spreadRows(loaded, image, PNG_PALETTE);
    addPalette(loaded, image, colors, limit);
    return true;
}

}  // namespace

std::string PngImage::describe() const {
    const char* kind = "gray";
    switch (colorType) {
    case PNG_RGB: kind = "RGB"; break;
    case PNG_PALETTE: kind = "palette"; break;
    case PNG_GRAY_ALPHA: kind = "gray and alpha"; break;
    case PNG_RGBA: kind = "RGBA"; break;
    default: break;
    }
    std::string text = std::to_string(bitDepth) + "-bit " + kind;
    if (significantBits) text += " (" + std::to_string(significantBits) + " significant bits)";
    return text;
}

bool layOutPng(const LoadedRows& loaded, PngImage& image, std::string& error) {
    const int32_t depth = loaded.bitsPerPixel;
    if (loaded.width < 1 || loaded.height < 1 || !loaded.rows ||
        static_cast<uint64_t>(loaded.bytesPerLine) <
            packedBytes(static_cast<uint32_t>(loaded.width), depth)) {
        error = "the loaded bitmap has no rows to write";
        return false;
    }
    if (depth <= 8) return layOutIndexed(loaded, image);
    if (loaded.colorOrder == kDeepGray) {
        if (depth == 16) {
            swapRows(loaded, image, PNG_GRAY);
            return true;
        }
        if (depth == 12) {
            gray12Rows(loaded, image);
            return true;
        }
    } else {
        switch (depth) {
        case 24: copyRows(loaded, image, PNG_RGB, 8); return true;
        case 32: copyRows(loaded, image, PNG_RGBA, 8); return true;
        case 48: swapRows(loaded, image, PNG_RGB); return true;
        case 64: swapRows(loaded, image, PNG_RGBA); return true;
        default: break;
        }
    }
    error = "no PNG layout for " + std::to_string(depth) + " bits per pixel" +
            (loaded.colorOrder == kDeepGray ? " of gray" : "") + " (colour order " +
            std::to_string(loaded.colorOrder) + ")";
    return false;
}
