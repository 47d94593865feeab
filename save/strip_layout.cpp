/*
 * Computes stored row sizes, the division of a page into strips, and the buffer a PackBits strip
 * needs. stripLayoutFor settles the rows per strip, the strip count and a nominal strip size;
 * sizeOf later derives a single strip's size from those, unless explicit sizes were given.
 */
#include "save/strip_layout.h"

#include "host/sizes.h"
#include "save/packbits_encoder.h"

std::optional<uint32_t> storedRowBytes(uint32_t width, uint32_t bitsPerPixel, ColourGroup group) {
    uint64_t bytes;
    switch (group) {
    case ColourGroup::Ycbcr:
        // An odd last pixel takes a whole pair: width 5 gives 3 pairs, 12 bytes.
        bytes = (uint64_t(width) + 1) / 2 * 4;
        break;
    case ColourGroup::Cmyk: {
        const std::optional<uint32_t> packed = packedRowBytes(width, bitsPerPixel);
        if (!packed) return std::nullopt;
        bytes = *packed + uint64_t(width) * (bitsPerPixel >= 48 ? 2 : 1);
        break;
    }
    case ColourGroup::None:
    default:
        return packedRowBytes(width, bitsPerPixel);
    }
    if (bytes > kMaxHostSize) return std::nullopt;
    return static_cast<uint32_t>(bytes);
}

uint32_t StripSizes::sizeOf(uint32_t strip) const {
    if (explicitSizes) return explicitSizes[strip];
    const uint64_t before = uint64_t(strip) * stripBytes;
    if (before >= totalBytes) return 0;
    uint64_t size = totalBytes - before;
    // The last strip is not capped, so an LZW or JBIG page gets its whole total although
    // stripBytes is only one row there.
    if (strip + 1 < count && size > stripBytes) size = stripBytes;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

StripLayout stripLayoutFor(StripCoding coding, uint32_t rowBytes, uint32_t height) {
    StripLayout layout;
    StripSizes& sizes = layout.sizes;
    sizes.totalBytes = uint64_t(height) * rowBytes;
    if (coding == StripCoding::Lzw || coding == StripCoding::Jbig) {
        layout.rowsPerStrip = height;
        sizes.count = 1;
        sizes.stripBytes = rowBytes;
        return layout;
    }
    const uint64_t rowCost =
        coding == StripCoding::PackBits ? ceilDiv(rowBytes, 128) * 129 : uint64_t(rowBytes);
    // Rows of 100 bytes fit 81 to a raw strip but 63 with PackBits, where each is reckoned at 129
    // bytes.
    uint64_t rows = rowCost == 0 ? 1 : kTargetStripBytes / rowCost;
    if (rows < 1) rows = 1;
    const uint64_t strips = ceilDiv(height, rows);
    if (strips == 1) rows = 1;
    layout.rowsPerStrip = static_cast<uint32_t>(rows);
    sizes.count = static_cast<uint32_t>(strips == 1 ? height : strips);
    sizes.stripBytes = static_cast<uint32_t>(rows * rowBytes);
    return layout;
}

uint64_t packBitsStripBuffer(const StripLayout& layout, uint32_t rowBytes) {
    // A row larger than the target still gets a strip of its own, so the worst case can exceed
    // 8192 bytes.
    const uint64_t worst = uint64_t(layout.rowsPerStrip) * packBitsBound(rowBytes);
    return worst < kTargetStripBytes ? kTargetStripBytes : worst;
}
