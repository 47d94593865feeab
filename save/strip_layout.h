// How a page's rows are cut into strips, and the strips' sizes before they
// are coded. Pure arithmetic, so a table test can drive it.
//
// Uncompressed and PackBits strips hold about 8192 bytes: as many rows as
// fit, raw or at PackBits' worst case of 129 bytes per 128. A page that
// would be one strip is written one row per strip instead. LZW and JBIG
// pages are one strip.
#pragma once

#include <cstdint>
#include <optional>

// How the rows of a page are coded.
enum class StripCoding { Raw, PackBits, Lzw, Jbig };

// The bytes of one stored row: packed at the depth, plus a byte per pixel
// for CMYK's K (two at 16-bit samples), or 4 bytes per pixel pair for
// YCbCr. nullopt when it does not fit a host size.
enum class ColourGroup { None, Cmyk, Ycbcr };
std::optional<uint32_t> storedRowBytes(uint32_t width, uint32_t bitsPerPixel, ColourGroup group);

// The uncompressed sizes of a page's strips: every strip but the last is
// stripBytes (while the page has that much left), the last takes the rest.
// Or, from the paths that know them, an explicit size per strip.
struct StripSizes {
    uint32_t count = 0;
    uint32_t stripBytes = 0;
    uint64_t totalBytes = 0;
    const uint32_t* explicitSizes = nullptr;

    // Strip i's size; a size beyond 32 bits (only a provisional one can be)
    // is held at 0xFFFFFFFF.
    uint32_t sizeOf(uint32_t strip) const;
};

struct StripLayout {
    uint32_t rowsPerStrip = 0;
    StripSizes sizes;
};

// The layout of a page of `height` rows of `rowBytes` bytes each.
StripLayout stripLayoutFor(StripCoding coding, uint32_t rowBytes, uint32_t height);

// Bytes the strip buffer of a PackBits page needs: a strip's rows at the
// worst case, and at least 8192.
uint64_t packBitsStripBuffer(const StripLayout& layout, uint32_t rowBytes);

// The strip size the layouts aim at.
constexpr uint32_t kTargetStripBytes = 8192;
