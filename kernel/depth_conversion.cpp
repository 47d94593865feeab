/*
 * Converts bitmap rows from one pixel depth to another, with the decisions made once per bitmap
 * and the work done row by row. planRowConversion validates the depths, chooses how pixels are
 * read and written, and fills the source colour table and any output palette. convertRow then only
 * reads that plan: equal depths are copied, while other rows pass in chunks through 16-bit RGBA,
 * decoded by decodeChunk and written by encodeChunk. The scratch buffers are local to the call, so
 * rows can be converted in any order once the plan is complete.
 */
#include "kernel/depth_conversion.h"

#include <cstring>

#include "host/sizes.h"

namespace kernel {
namespace {

// Pixels converted at a time through the 16-bit colours; a multiple of 8,
// so that every chunk of packed indices or 12-bit pairs starts on a byte.
constexpr uint32_t kChunk = 256;

// Serves both as mask and as divisor, so bits must be at least 1 and below 32.
constexpr uint32_t maxOf(uint32_t bits) { return (1u << bits) - 1; }

// A level of `bits` bits as 16 bits, and back, rounding to the nearest.
inline uint16_t widen(uint32_t value, uint32_t bits) {
    // Full scale maps to full scale: 31 of 5 bits gives 65535, and 16 gives (16 * 65535 + 15) / 31
    // = 33825. Even 16-bit values stay within 32-bit unsigned arithmetic.
    return static_cast<uint16_t>((value * 65535u + maxOf(bits) / 2) / maxOf(bits));
}
// Undoes widen exactly for 8-bit samples: widen turns v into 257 * v, and (257 * v * 255 + 32767)
// / 65535 is v again.
inline uint32_t narrow(uint32_t value16, uint32_t bits) {
    return (value16 * maxOf(bits) + 32767u) / 65535u;
}

// The weights add up to 1000, so a gray pixel keeps its level exactly; pure red at 65535 becomes
// 19595.
inline uint16_t lumaOf(const Rgba16& c) {
    return static_cast<uint16_t>((299u * c.r + 587u * c.g + 114u * c.b + 500u) / 1000u);
}

// Samples are little-endian and handled byte by byte, so neither the alignment of the row nor the
// byte order of the processor matters.
inline uint32_t load16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
inline void store16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Packed indices of 1 to 8 bits, most significant bit first: a value lies
// within the 16 bits starting at its first byte.
uint32_t readIndex(const uint8_t* row, uint32_t rowBytes, uint32_t x, uint32_t depth) {
    const uint32_t bit = x * depth;
    const uint32_t byte = bit / 8;
    const uint32_t window = uint32_t{row[byte]} << 8 | (byte + 1 < rowBytes ? row[byte + 1] : 0u);
    // With depth 3 and x = 2 the value starts at bit 6 and spans two bytes; the shift is 16 - 3 -
    // 6 = 7, which brings it down to the low bits before masking.
    return (window >> (16 - depth - bit % 8)) & maxOf(depth);
}

// Ors the value into a cleared row.
void writeIndex(uint8_t* row, uint32_t rowBytes, uint32_t x, uint32_t depth, uint32_t value) {
    const uint32_t bit = x * depth;
    const uint32_t byte = bit / 8;
    const uint32_t window = value << (16 - depth - bit % 8);
    row[byte] |= static_cast<uint8_t>(window >> 8);
    // The last byte of the row has no successor. A value that ends inside it has only zero bits in
    // the lower half of the window, so nothing is lost.
    if (byte + 1 < rowBytes) row[byte + 1] |= static_cast<uint8_t>(window);
}

Rgba16 grayColour(uint16_t level) { return Rgba16{level, level, level, 0xFFFF}; }

void decodeChunk(const RowConversion& plan, const uint8_t* row, uint32_t x0, uint32_t n,
                 Rgba16* out, uint8_t* indices) {
    using Source = RowConversion::Source;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = x0 + i;
        switch (plan.source) {
        case Source::Indexed: {
            const uint32_t index = readIndex(row, plan.sourceRowBytes, x,
                                             static_cast<uint32_t>(plan.sourceDepth));
            // The raw index is kept beside the colour, so that Target::Indices can write it
            // unchanged. The other sources leave indices unset.
            indices[i] = static_cast<uint8_t>(index);
            out[i] = plan.colours[index];
            break;
        }
        case Source::Gray12: {
            const uint8_t* group = row + 3 * size_t(x / 2);
            // Two pixels share three bytes, low bits first: bytes 34 12 56 (hex) hold 234 for the
            // even pixel and 561 for the odd one.
            const uint32_t level = x % 2 == 0 ? (group[0] | uint32_t{group[1] & 0x0Fu} << 8)
                                              : (group[1] >> 4 | uint32_t{group[2]} << 4);
            out[i] = grayColour(widen(level, 12));
            break;
        }
        case Source::Gray16: out[i] = grayColour(static_cast<uint16_t>(load16(row + 2 * size_t(x)))); break;
        case Source::Rgb555: {
            const uint32_t v = load16(row + 2 * size_t(x));
            // Red lies in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; bit 15 is ignored.
            out[i] = Rgba16{widen(v >> 10 & 31, 5), widen(v >> 5 & 31, 5), widen(v & 31, 5), 0xFFFF};
            break;
        }
        case Source::Rgb8: {
            const uint8_t* p = row + 3 * size_t(x);
            out[i] = Rgba16{widen(p[0], 8), widen(p[1], 8), widen(p[2], 8), 0xFFFF};
            break;
        }
        case Source::Rgba8: {
            const uint8_t* p = row + 4 * size_t(x);
            out[i] = Rgba16{widen(p[0], 8), widen(p[1], 8), widen(p[2], 8), widen(p[3], 8)};
            break;
        }
        case Source::Rgb16: {
            const uint8_t* p = row + 6 * size_t(x);
            out[i] = Rgba16{uint16_t(load16(p)), uint16_t(load16(p + 2)), uint16_t(load16(p + 4)), 0xFFFF};
            break;
        }
        case Source::Rgba16: {
            const uint8_t* p = row + 8 * size_t(x);
            out[i] = Rgba16{uint16_t(load16(p)), uint16_t(load16(p + 2)), uint16_t(load16(p + 4)),
                            uint16_t(load16(p + 6))};
            break;
        }
        }
    }
}

uint32_t fixedColourIndex(const RowConversion& plan, const Rgba16& c) {
    // Red takes the highest bits, the same layout that fixedColourPalette unpacks. At depth 8,
    // with 3, 3 and 2 bits, full red is 7 << 5 = 224.
    return narrow(c.r, plan.redBits) << (plan.greenBits + plan.blueBits) |
           narrow(c.g, plan.greenBits) << plan.blueBits | narrow(c.b, plan.blueBits);
}

// Colour samples in the row's order: red first, or blue first.
inline void orderedSamples(const Rgba16& c, bool blueFirst, uint32_t out[4]) {
    out[0] = blueFirst ? c.b : c.r;
    out[1] = c.g;
    out[2] = blueFirst ? c.r : c.b;
    out[3] = c.a;
}

void encodeChunk(const RowConversion& plan, const Rgba16* in, const uint8_t* indices,
                 uint32_t x0, uint32_t n, uint8_t* row, bool blueFirst) {
    using Target = RowConversion::Target;
    const uint32_t depth = static_cast<uint32_t>(plan.targetDepth);
    const uint32_t rowBytes = plan.targetRowBytes;
    uint32_t s[4];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = x0 + i;
        switch (plan.target) {
        // Not reached through convertRow, which handles copies before any chunk is decoded.
        case Target::Copy: break;
        // The planner picks this target only for a source shallower than a save depth of at most
        // 8, so the source is indexed and decodeChunk has filled indices.
        case Target::Indices: writeIndex(row, rowBytes, x, depth, indices[i]); break;
        case Target::GrayLevels: writeIndex(row, rowBytes, x, depth, narrow(lumaOf(in[i]), depth)); break;
        case Target::FixedColours: writeIndex(row, rowBytes, x, depth, fixedColourIndex(plan, in[i])); break;
        case Target::Gray12: {
            const uint32_t level = narrow(lumaOf(in[i]), 12);
            uint8_t* group = row + 3 * size_t(x / 2);
            // The even pixel assigns its bytes and the odd one ors into the shared middle byte, so
            // pixels must be written in ascending order. Levels ABC and DEF (hex) become BC FA DE.
            // An odd width ends on an even pixel, which touches only two bytes of its group.
            if (x % 2 == 0) {
                group[0] = static_cast<uint8_t>(level);
                group[1] = static_cast<uint8_t>(level >> 8);  // the second pixel's bits follow
            } else {
                group[1] = static_cast<uint8_t>(group[1] | (level & 0x0F) << 4);
                group[2] = static_cast<uint8_t>(level >> 4);
            }
            break;
        }
        case Target::Gray16: store16(row + 2 * size_t(x), lumaOf(in[i])); break;
        case Target::Rgb8:
        case Target::Rgba8: {
            const uint32_t step = plan.target == Target::Rgb8 ? 3 : 4;
            // Alpha stays last in either order; for three-sample targets the loop stops before it.
            orderedSamples(in[i], blueFirst, s);
            for (uint32_t k = 0; k < step; ++k) row[step * size_t(x) + k] = static_cast<uint8_t>(narrow(s[k], 8));
            break;
        }
        case Target::Rgb16:
        case Target::Rgba16: {
            const uint32_t step = plan.target == Target::Rgb16 ? 3 : 4;
            orderedSamples(in[i], blueFirst, s);
            for (uint32_t k = 0; k < step; ++k) store16(row + 2 * (step * size_t(x) + k), s[k]);
            break;
        }
        }
    }
}

// A copy of a colour row, red and blue exchanged in every pixel.
void copyBlueFirst(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t depth) {
    const uint32_t sampleBytes = depth >= 48 ? 2 : 1;
    const uint32_t pixelBytes = depth / 8;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = in + size_t(x) * pixelBytes;
        uint8_t* q = out + size_t(x) * pixelBytes;
        std::memcpy(q, p, pixelBytes);
        std::memcpy(q, p + 2 * sampleBytes, sampleBytes);
        std::memcpy(q + 2 * sampleBytes, p, sampleBytes);
    }
}

bool isColourDepth(int32_t depth) { return depth == 24 || depth == 32 || depth == 48 || depth == 64; }

// Entries are blue, green, red and a zero byte; the components must already be in 0..255.
void putEntry(uint8_t* palette, uint32_t index, uint32_t red, uint32_t green, uint32_t blue) {
    uint8_t* e = palette + 4 * index;
    e[0] = static_cast<uint8_t>(blue);
    e[1] = static_cast<uint8_t>(green);
    e[2] = static_cast<uint8_t>(red);
    e[3] = 0;
}

void grayRamp(RowConversion& plan, uint32_t depth) {
    const uint32_t n = 1u << depth;
    for (uint32_t i = 0; i < n; ++i) {
        // Spreads the levels evenly with rounding: depth 2 gives 0, 85, 170 and 255.
        const uint32_t level = (i * 255 + maxOf(depth) / 2) / maxOf(depth);
        putEntry(plan.palette, i, level, level, level);
    }
    plan.paletteCount = static_cast<int32_t>(n);
}

// Needs plan.colours to be filled first. The high byte of a widened 8-bit sample is that sample,
// so a palette given by the caller comes back unchanged.
void keepSourcePalette(RowConversion& plan) {
    const uint32_t n = 1u << plan.sourceDepth;
    for (uint32_t i = 0; i < n; ++i) {
        const Rgba16& c = plan.colours[i];
        putEntry(plan.palette, i, c.r >> 8, c.g >> 8, c.b >> 8);
    }
    plan.paletteCount = static_cast<int32_t>(n);
}

// Bits of red, green and blue of the fixed colour palettes, by depth 3..8.
constexpr uint8_t kFixedBits[9][3] = {
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 2, 1}, {2, 2, 1}, {2, 2, 2}, {2, 3, 2}, {3, 3, 2},
};

// Valid for depths 3 to 8 only: the table holds zero bits for smaller ones, which would make the
// divisors below zero. At depth 4, with 1, 2 and 1 bits, index 5 (0101) splits into red 0, green 2
// and blue 1, giving 0, 170 and 255.
void fixedColourPalette(RowConversion& plan, uint32_t depth) {
    plan.redBits = kFixedBits[depth][0];
    plan.greenBits = kFixedBits[depth][1];
    plan.blueBits = kFixedBits[depth][2];
    const uint32_t n = 1u << depth;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = i >> (plan.greenBits + plan.blueBits);
        const uint32_t g = (i >> plan.blueBits) & maxOf(plan.greenBits);
        const uint32_t b = i & maxOf(plan.blueBits);
        putEntry(plan.palette, i, (r * 255 + maxOf(plan.redBits) / 2) / maxOf(plan.redBits),
                 (g * 255 + maxOf(plan.greenBits) / 2) / maxOf(plan.greenBits),
                 (b * 255 + maxOf(plan.blueBits) / 2) / maxOf(plan.blueBits));
    }
    plan.paletteCount = static_cast<int32_t>(n);
}

RowConversion::Source sourceKind(const HostBitmap& source) {
    using Source = RowConversion::Source;
    switch (source.bitsPerPixel) {
    case 12: return Source::Gray12;
    // Depth alone does not settle 16-bit pixels: colorOrder 2 means gray samples, any other value
    // means packed 5-bit colours.
    case 16: return source.colorOrder == 2 ? Source::Gray16 : Source::Rgb555;
    case 24: return Source::Rgb8;
    case 32: return Source::Rgba8;
    case 48: return Source::Rgb16;
    case 64: return Source::Rgba16;
    // Stands for depths 1 to 8, since the planner has already refused depths the host does not
    // have.
    default: return Source::Indexed;
    }
}

RowConversion::Target colourTarget(int32_t depth) {
    using Target = RowConversion::Target;
    switch (depth) {
    case 24: return Target::Rgb8;
    case 32: return Target::Rgba8;
    case 48: return Target::Rgb16;
    default: return Target::Rgba16;
    }
}

}  // namespace

bool isHostDepth(int32_t depth) {
    return (depth >= 1 && depth <= 8) || depth == 12 || depth == 16 || isColourDepth(depth);
}

// Returns false with the plan reset to its defaults when a depth is not a host depth, the width is
// below 1 or a row size cannot be computed. A source palette, if given, must hold four bytes for
// each of the 2^depth indices.
bool planRowConversion(RowConversion& plan, const HostBitmap& source, int32_t saveDepth,
                       const uint8_t* sourcePalette, bool sourceIsGray) {
    using Target = RowConversion::Target;
    plan = RowConversion{};
    const int32_t depth = source.bitsPerPixel;
    if (!isHostDepth(depth) || !isHostDepth(saveDepth) || source.width < 1) return false;
    const auto sourceBytes = packedRowBytes(uint32_t(source.width), uint32_t(depth));
    const auto targetBytes = packedRowBytes(uint32_t(source.width), uint32_t(saveDepth));
    if (!sourceBytes || !targetBytes) return false;
    plan.sourceDepth = depth;
    plan.targetDepth = saveDepth;
    plan.width = static_cast<uint32_t>(source.width);
    plan.sourceRowBytes = *sourceBytes;
    plan.targetRowBytes = *targetBytes;
    plan.source = sourceKind(source);
    if (depth <= 8) {
        // Every index that the depth can express gets a colour, so decodeChunk needs no range
        // check. Without a palette the index itself is taken as a gray level.
        for (uint32_t i = 0; i < (1u << depth); ++i) {
            const uint8_t* e = sourcePalette ? sourcePalette + 4 * i : nullptr;
            plan.colours[i] = e ? Rgba16{widen(e[2], 8), widen(e[1], 8), widen(e[0], 8), 0xFFFF}
                                : grayColour(widen(i, uint32_t(depth)));
        }
    }
    plan.gray = sourceIsGray;
    // The order of these tests matters. Equal depths come first, so that 16-bit colour saved at 16
    // bits is copied and not turned into gray. Next, growing indices keep their palette (4 to 8
    // bits). Only then are pixels reduced: 24 to 8 bits gives the 3-3-2 palette for colour or a
    // ramp for gray, and 24 to 2 always gives gray.
    if (saveDepth == depth) {
        plan.target = Target::Copy;
        if (depth <= 8) keepSourcePalette(plan);
    } else if (saveDepth <= 8 && depth < saveDepth) {
        plan.target = Target::Indices;
        keepSourcePalette(plan);
    } else if (saveDepth <= 8 && (sourceIsGray || saveDepth <= 2)) {
        plan.target = Target::GrayLevels;
        plan.gray = true;
        grayRamp(plan, uint32_t(saveDepth));
    } else if (saveDepth <= 8) {
        plan.target = Target::FixedColours;
        plan.gray = false;
        fixedColourPalette(plan, uint32_t(saveDepth));
    } else if (saveDepth == 12 || saveDepth == 16) {
        plan.target = saveDepth == 12 ? Target::Gray12 : Target::Gray16;
        plan.gray = true;
    } else {
        plan.target = colourTarget(saveDepth);
        plan.gray = false;
    }
    return true;
}

// The destination must hold targetRowBytes and must not overlap the source row, because it is
// cleared before the source is read.
void convertRow(const RowConversion& plan, const uint8_t* sourceRow, uint8_t* destination,
                bool blueFirst) {
    if (plan.target == RowConversion::Target::Copy) {
        // The exchange applies to 24, 32, 48 and 64 bits only; blueFirst has no effect on a copied
        // row of 16 bits or less.
        if (blueFirst && isColourDepth(plan.targetDepth)) {
            copyBlueFirst(sourceRow, destination, plan.width, uint32_t(plan.targetDepth));
        } else {
            std::memcpy(destination, sourceRow, plan.targetRowBytes);
        }
        return;
    }
    // Packed indices and 12-bit pairs are ored into place.
    std::memset(destination, 0, plan.targetRowBytes);
    Rgba16 colours[kChunk];
    uint8_t indices[kChunk];
    for (uint32_t x = 0; x < plan.width; x += kChunk) {
        // The last chunk takes what remains: a width of 600 is handled as 256, 256 and 88 pixels.
        const uint32_t n = plan.width - x < kChunk ? plan.width - x : kChunk;
        decodeChunk(plan, sourceRow, x, n, colours, indices);
        encodeChunk(plan, colours, indices, x, n, destination, blueFirst);
    }
}

}  // namespace kernel
