// Rows of a host bitmap converted to another depth, for the host's side of
// saving. Host bitmaps hold, by depth:
//   1 to 8 bits  palette indices, most significant bit first (without a
//                palette: gray levels, 0 black, all ones white);
//   12 bits      gray, two pixels in three bytes: the little-endian 24-bit
//                group holds the first pixel in its low 12 bits (an odd
//                last pixel: a little-endian 16-bit value);
//   16 bits      gray, little-endian (colour order 2), else 5-5-5 red,
//                green, blue in a little-endian word (red in bits 10-14);
//   24, 32       red, green, blue bytes, and alpha at 32;
//   48, 64       the same in little-endian 16-bit samples.
// A row at the save depth comes out in the same layouts, with these
// choices where the depth changes:
//   - 1 to 8 bits: a palette source saved deeper keeps its indices and
//     palette; a gray source gets gray levels (a ramp palette); a colour
//     source gets a fixed colour palette (red, green and blue levels
//     sharing the bits: 1-1-1 at 3 bits up to 3-3-2 at 8), or gray levels
//     at 1 and 2 bits, which hold too few entries for colours;
//   - 12 and 16 bits: gray levels (the luma of a colour source);
//   - 24 to 64 bits: red, green, blue (and alpha, opaque when the source
//     has none), gray sources in all three; optionally blue first.
// Levels are scaled with rounding, so that black and white stay black and
// white at every depth. The same depth is copied as stored.
#pragma once

#include <cstdint>

#include "host/records.h"

namespace kernel {

struct Rgba16 {
    uint16_t r, g, b, a;
};

// Bytes of a palette block's entries: 256 of blue, green, red and 0.
constexpr uint32_t kPaletteBytes = 256 * 4;

struct RowConversion {
    enum class Source : uint8_t { Indexed, Gray12, Gray16, Rgb555, Rgb8, Rgba8, Rgb16, Rgba16 };
    enum class Target : uint8_t {
        Copy,          // same depth: the row as stored
        Indices,       // a palette source saved deeper: its indices
        GrayLevels,    // 1 to 8 bits of gray ramp
        FixedColours,  // 3 to 8 bits of the fixed colour palette
        Gray12,
        Gray16,
        Rgb8,
        Rgba8,
        Rgb16,
        Rgba16,
    };

    Source source = Source::Indexed;
    Target target = Target::Copy;
    int32_t sourceDepth = 0;
    int32_t targetDepth = 0;
    uint32_t width = 0;
    uint32_t sourceRowBytes = 0;  // packed bytes of a source row
    uint32_t targetRowBytes = 0;  // packed bytes of a row at the save depth
    // Indexed sources: the colour of each index.
    Rgba16 colours[256] = {};
    // FixedColours: bits of red, green and blue in an index, high to low.
    uint8_t redBits = 0, greenBits = 0, blueBits = 0;
    // The palette of the rows at the save depth (entries of blue, green,
    // red, 0) and the number of entries in use; 0 above 8 bits.
    uint8_t palette[kPaletteBytes] = {};
    int32_t paletteCount = 0;
    // The rows at the save depth are gray levels.
    bool gray = false;
};

// True for the depths a host bitmap can have.
bool isHostDepth(int32_t depth);

// Plans the conversion of `source`'s rows to saveDepth. sourcePalette is
// the source's 256 entries (blue, green, red, 0), or null when it has none;
// sourceIsGray is what hostIsGrayscale says of it. False when either depth
// is not a host depth or the row sizes do not fit 32 bits.
bool planRowConversion(RowConversion& plan, const HostBitmap& source, int32_t saveDepth,
                       const uint8_t* sourcePalette, bool sourceIsGray);

// Writes one source row at the save depth to destination (targetRowBytes
// bytes). blueFirst: colour samples in blue, green, red order.
void convertRow(const RowConversion& plan, const uint8_t* sourceRow, uint8_t* destination,
                bool blueFirst);

}  // namespace kernel
