/*
 * Each bitmap goes through two stages that share the object's private fields. plan() checks the
 * bitmap, picks a layout by depth and colour order, fills the PngHeader and stores how samples are
 * read, how they are scaled and how long a PNG row is. convert() then works from that stored state
 * alone, so it needs a successful plan() first, and since it changes nothing in the object, rows
 * may be converted in any order. Layouts that keep the bitmap's bytes are copied or swapped whole;
 * the others pull samples out one at a time through sampleAt().
 */
#include "png_layout.h"

#include <algorithm>
#include <cstring>

namespace {

// Rounds up to whole bytes: 10 pixels of 3 bits are 30 bits, (30 + 7) / 8 = 4 bytes. The product
// is taken in 64 bits because a large width times 64 bits does not fit in 32.
size_t packedBytes(uint32_t width, int32_t bitsPerPixel) {
    return static_cast<size_t>((uint64_t{width} * static_cast<uint32_t>(bitsPerPixel) + 7) / 8);
}

// The depths at which PNG can hold palette indices. 16 is absent because planPalette, which asks,
// sees depths up to 8 only.
bool pngDepth(int32_t depth) { return depth == 1 || depth == 2 || depth == 4 || depth == 8; }

// A sample of `bits` bits at `to` bits: widened by repeating its bits below
// it (so that the largest value stays the largest), narrowed to its top bits.
uint32_t scaleSample(uint64_t value, int32_t bits, int32_t to) {
    // Equal widths shift by zero, so a 16-bit sample headed for 16 bits comes through unchanged.
    if (bits >= to) return static_cast<uint32_t>(value >> (bits - to));
    const uint32_t v = static_cast<uint32_t>(value);
    uint32_t wide = v << (to - bits);
    // For 5 bits to 8, the value 22 (10110) starts as 22 << 3 = 176; the one turn has shift -2 and
    // adds 22 >> 2 = 5, giving 181. Likewise 31 becomes 248 + 7 = 255. Narrow samples take more
    // turns: 3 bits to 8 uses shifts 2 and -1.
    for (int32_t shift = to - 2 * bits; shift > -bits; shift -= bits)
        wide |= shift >= 0 ? v << shift : v >> -shift;
    return wide;
}

// The palette is the ramp PNG itself gives gray samples of that depth.
bool isGrayRamp(const uint8_t* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // planPalette calls this for a full palette of 2, 4 or 8 bits, so count is 4, 16 or 256:
        // the divisor is not zero and the steps are exactly 85, 17 and 1.
        const uint32_t g = i * 255 / (count - 1);
        const uint8_t* e = entries + 4 * i;
        if (e[0] != g || e[1] != g || e[2] != g) return false;
    }
    return true;
}

// `out` is a reference, so each call leaves the caller's pointer just past the one or two bytes
// written.
void putSample(uint8_t*& out, uint32_t value, int bits) {
    if (bits == 16) *out++ = static_cast<uint8_t>(value >> 8);
    *out++ = static_cast<uint8_t>(value);
}

}  // namespace

std::string PngHeader::describe() const {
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

void PngRows::choose(Kind kind, Packing packing, int32_t sampleBits, uint32_t samplesPerPixel) {
    kind_ = kind;
    packing_ = packing;
    sampleBits_ = sampleBits;
    samples_ = samplesPerPixel;
}

// The order of the tests matters: 16 is also a multiple of 8 and must be caught first, and 12
// would otherwise be read as a plain bit stream. The other depths from 9 to 15 are bit streams, as
// are wider ones that do not fill whole bytes.
PngRows::Packing PngRows::oneSamplePacking(int32_t depth) {
    if (depth == 16) return Packing::Words16;
    if (depth == 12) return Packing::Repacked12;
    if (depth % 8 != 0) return Packing::BitStream;
    return Packing::WholeBytesLittle;
}

// bitDepth is that of one PNG sample, depth that of the whole pixel, and the row length follows
// depth: 10 pixels of 48 bits give 60 bytes though bitDepth is 16. Copy and Swap16 work on bytes,
// so convert() does not use the packing set here.
void PngRows::asIs(PngHeader& header, Kind kind, int colorType, int bitDepth, int32_t depth) {
    choose(kind, Packing::Bytes, bitDepth, 1);
    header.colorType = colorType;
    header.bitDepth = bitDepth;
    rowBytes_ = packedBytes(width_, depth);
}

void PngRows::scaled(PngHeader& header, int colorType, int32_t bits, uint32_t samples) {
    header.colorType = colorType;
    outBits_ = header.bitDepth = bits <= 8 ? 8 : 16;
    // Only a depth that leaves part of the PNG sample unfilled is recorded: 5 bits give bitDepth 8
    // with 5 significant, 12 give 16 with 12, while 8, 16 and anything wider give 0.
    header.significantBits = bits == 8 || bits >= 16 ? 0 : bits;
    rowBytes_ = size_t{width_} * samples * static_cast<size_t>(outBits_ / 8);
}

void PngRows::planPalette(const LoadedBitmap& bitmap, PngHeader& header) {
    const int32_t depth = bitmap.bitsPerPixel;
    const uint32_t limit = 1u << depth;
    // Clamped to what the depth can index, so a count of 256 on a 4-bit page is taken as 16 and
    // can still match a full ramp.
    const uint32_t colors = bitmap.paletteEntries
                                ? static_cast<uint32_t>(std::clamp<int32_t>(
                                      bitmap.colorCount, 0, static_cast<int32_t>(limit)))
                                : 0;
    // Without colours the samples are gray levels, 0 black; a full ramp of
    // 2, 4 or 8 bits is gray too; bilevel pages keep their two colours.
    const bool asGray = colors == 0 || (depth > 1 && pngDepth(depth) && colors == limit &&
                                        isGrayRamp(bitmap.paletteEntries, colors));
    const int colorType = asGray ? PNG_GRAY : PNG_PALETTE;
    if (pngDepth(depth)) {
        asIs(header, Kind::Copy, colorType, depth, depth);
    } else {
        choose(Kind::Spread, Packing::BitStream, depth, 1);
        header.colorType = colorType;
        header.bitDepth = 8;
        rowBytes_ = width_;
        // Left at 0 for palette pages, which tells convert() to store the indices as they are
        // rather than stretch them to 255.
        if (asGray) grayScaleTop_ = static_cast<int32_t>(limit - 1);
    }
    if (asGray) return;
    // Runs to the full 2^depth, not to `colors`, so that every index a pixel can hold has an
    // entry; the 256 entries behind paletteEntries cover that for any depth up to 8.
    for (uint32_t i = 0; i < limit; ++i) {
        const uint8_t* e = bitmap.paletteEntries + 4 * i;  // blue, green, red, 0
        header.palette.insert(header.palette.end(), {e[2], e[1], e[0]});
    }
}

void PngRows::planGray(const LoadedBitmap& bitmap, PngHeader& header) {
    const int32_t depth = bitmap.bitsPerPixel;
    // Sixteen bits already fill the PNG sample, so the row needs only its byte pairs swapped and
    // skips the sample-by-sample path.
    if (depth == 16) {
        asIs(header, Kind::Swap16, PNG_GRAY, 16, depth);
        return;
    }
    choose(Kind::Samples, oneSamplePacking(depth), depth, 1);
    scaled(header, PNG_GRAY, depth, 1);
}

void PngRows::planColorMap(const LoadedBitmap& bitmap, PngHeader& header) {
    choose(Kind::Indexed, oneSamplePacking(bitmap.bitsPerPixel),
           bitmap.bitsPerPixel, 1);
    // The 8 is the depth of the colours written, not of the indices: sampleBits_ keeps the index
    // width from choose(), and a PNG row takes 3 bytes a pixel.
    scaled(header, PNG_RGB, 8, 3);
    // Each colour to 8 bits as the module reduces its own palettes: by the
    // high byte in a map with any value above 255, else by the low byte.
    const std::vector<uint16_t>& map = bitmap.colorMap;
    // The map is planar: colour i has its red at i, green at n + i and blue at 2n + i. colors_
    // holds the same values interleaved, as convert() looks them up at 3 * index.
    const size_t n = map.size() / 3;
    const bool wide = std::any_of(map.begin(), map.end(), [](uint16_t v) { return v > 255; });
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c)
            colors_.push_back(static_cast<uint8_t>(wide ? map[c * n + i] >> 8 : map[c * n + i]));
}

// The branches depend on their order. The ColorMap cases come first because wide indices, gray and
// 5-5-5 pixels can share a depth, and 24 and 48 are taken before the test for multiples of 3 that
// they would also pass.
bool PngRows::planColour(const LoadedBitmap& bitmap, PngHeader& header, std::string& error) {
    const int32_t depth = bitmap.bitsPerPixel;
    if (depth <= 16 && !bitmap.colorMap.empty()) {
        planColorMap(bitmap, header);
    } else if (depth <= 16 && (bitmap.colorCount > 0 || depth == 16) && !bitmap.colorMapKnown) {
        // Palette indices look like gray with a dropped extra sample (both
        // have colours) or like 5-5-5 pixels (a map of 65536 colours does
        // not reach the host): only the page's ColorMap tells.
        error = "no PNG layout for " + std::to_string(depth) +
                "-bit colour pixels: they may be palette indices, and the module cannot give "
                "their ColorMap (it lacks fltGetTag)";
        return false;
    } else if (depth <= 16 && bitmap.colorCount > 0) {
        planGray(bitmap, header);
    } else if (depth == 16) {
        // Each pixel is read as one 16-bit sample and split later in convert(), while the header
        // describes three samples of 5 bits.
        choose(Kind::Rgb555,
               bitmap.bigEndianFile ? Packing::WholeBytesBig : Packing::WholeBytesLittle, 16, 1);
        scaled(header, PNG_RGB, 5, 3);
    } else if (depth == 24 || depth == 32) {
        asIs(header, Kind::Copy, depth == 24 ? PNG_RGB : PNG_RGBA, 8, depth);
    } else if (depth == 48 || depth == 64) {
        asIs(header, Kind::Swap16, depth == 48 ? PNG_RGB : PNG_RGBA, 16, depth);
    } else if (depth % 3 == 0) {
        // Three equal samples packed without gaps: 27 bits are read as 9-bit samples and written
        // as 16-bit RGB with 9 significant bits.
        choose(Kind::Samples, Packing::BitStream, depth / 3, 3);
        scaled(header, PNG_RGB, depth / 3, 3);
    } else {
        error = "no PNG layout for " + std::to_string(depth) + "-bit colour pixels (colour order " +
                std::to_string(bitmap.colorOrder) + ")";
        return false;
    }
    return true;
}

bool PngRows::plan(const LoadedBitmap& bitmap, PngHeader& header, std::string& error) {
    const int32_t depth = bitmap.bitsPerPixel;
    // The conversions read up to the packed length of a row, 150 bytes for 100 pixels of 12 bits,
    // so a shorter line is refused. 64 bits is also the widest sample that sampleAt() can return.
    if (bitmap.width < 1 || bitmap.height < 1 || depth < 1 || depth > 64 ||
        static_cast<uint64_t>(bitmap.bytesPerLine) <
            packedBytes(static_cast<uint32_t>(bitmap.width), depth)) {
        error = "the loaded bitmap has no rows to write";
        return false;
    }
    header = PngHeader{};
    header.width = width_ = static_cast<uint32_t>(bitmap.width);
    header.height = static_cast<uint32_t>(bitmap.height);
    header.xDpi = bitmap.xResolution;
    header.yDpi = bitmap.yResolution;
    // Both may hold values from an earlier plan(): planColorMap appends to colors_, and
    // planPalette sets grayScaleTop_ only for gray.
    colors_.clear();
    grayScaleTop_ = 0;
    if (depth <= 8)
        planPalette(bitmap, header);
    else if (bitmap.colorOrder == kDeepGrayColorOrder)
        planGray(bitmap, header);
    else if (!planColour(bitmap, header, error))
        return false;
    header.rowBytes = rowBytes_;
    return true;
}

// `index` counts samples, not pixels: with three samples a pixel, the green of pixel 2 is index 7.
uint64_t PngRows::sampleAt(const uint8_t* row, uint64_t index) const {
    switch (packing_) {
    case Packing::Bytes: return row[index];
    case Packing::Words16: return row[2 * index] | uint32_t{row[2 * index + 1]} << 8;
    case Packing::Repacked12: {
        // Two samples in three bytes, read as a little-endian 24-bit number
        // S0 + S1 * 4096; an odd last sample in the low 12 bits of a
        // little-endian 16-bit value.
        const uint8_t* group = row + index / 2 * 3;
        // The bytes BC FA DE hold 0xABC, from the first byte and the low half of the second, then
        // 0xDEF, from the high half of the second and the third.
        if (index % 2 == 0) return (group[0] | uint32_t{group[1]} << 8) & 0xFFF;
        return group[1] >> 4 | uint32_t{group[2]} << 4;
    }
    case Packing::WholeBytesBig:
    case Packing::WholeBytesLittle: {
        const uint32_t n = static_cast<uint32_t>(sampleBits_) / 8;
        const uint8_t* bytes = row + index * n;
        uint64_t value = 0;
        // The most significant byte is taken first in either order: the bytes 34 12 give 0x3412
        // when big-endian and 0x1234 when little-endian.
        for (uint32_t i = 0; i < n; ++i)
            value = value << 8 | bytes[packing_ == Packing::WholeBytesBig ? i : n - 1 - i];
        return value;
    }
    case Packing::BitStream:
    default: {
        const uint64_t bit = index * static_cast<uint32_t>(sampleBits_);
        const uint8_t* p = row + bit / 8;
        int32_t offset = static_cast<int32_t>(bit % 8);
        uint64_t value = 0;
        // Each turn takes what the current byte still offers, then starts the next byte at offset
        // 0. The second 5-bit sample begins at bit 5: three bits come from the first byte and two
        // from the top of the second, so 101 and 11 make 10111, or 23.
        for (int32_t left = sampleBits_; left > 0; offset = 0, ++p) {
            const int32_t take = std::min(8 - offset, left);
            value = value << take | ((*p >> (8 - offset - take)) & ((1u << take) - 1));
            left -= take;
        }
        return value;
    }
    }
}

// `in` and `out` must be separate buffers: Swap16 overwrites out[i] before it reads in[i].
void PngRows::convert(const uint8_t* in, uint8_t* out) const {
    switch (kind_) {
    case Kind::Copy: std::memcpy(out, in, rowBytes_); return;
    case Kind::Swap16:
        for (size_t i = 0; i + 1 < rowBytes_; i += 2) {
            out[i] = in[i + 1];
            out[i + 1] = in[i];
        }
        return;
    case Kind::Spread:
        for (uint32_t x = 0; x < width_; ++x) {
            const uint32_t v = static_cast<uint32_t>(sampleAt(in, x));
            const uint32_t top = static_cast<uint32_t>(grayScaleTop_);
            // Rounds to the nearest level: for 5-bit gray, top is 31 and 16 becomes (4080 + 15) /
            // 31 = 132, while 31 becomes 255.
            out[x] = static_cast<uint8_t>(top ? (v * 255 + top / 2) / top : v);
        }
        return;
    case Kind::Samples:
        for (uint64_t i = 0; i < uint64_t{width_} * samples_; ++i)
            putSample(out, scaleSample(sampleAt(in, i), sampleBits_, outBits_), outBits_);
        return;
    case Kind::Indexed:
        for (uint32_t x = 0; x < width_; ++x) {
            const uint64_t index = sampleAt(in, x);
            // An index past the colour map has no colour: black.
            for (uint64_t c = 0; c < 3; ++c)
                *out++ = 3 * index + c < colors_.size() ? colors_[3 * index + c] : 0;
        }
        return;
    case Kind::Rgb555:
        for (uint32_t x = 0; x < width_; ++x) {
            const uint32_t pixel = static_cast<uint32_t>(sampleAt(in, x));
            // Red lies in the highest field and is written first, so 0x7C00 gives 255, 0, 0; the
            // pixel's top bit is ignored.
            for (int shift : {10, 5, 0})
                *out++ = static_cast<uint8_t>(scaleSample((pixel >> shift) & 0x1F, 5, 8));
        }
        return;
    }
}
