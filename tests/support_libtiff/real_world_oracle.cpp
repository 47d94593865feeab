/*
 * Works out, from what libtiff reads of a TIFF page, what the tested module should report and
 * decode for it. readExtraTags gathers a few more tags straight from the file; expectedInfo and
 * expectedRefusal turn the tags into a description or a reason to refuse. expectedRows then builds
 * the pixel bytes for a given depth, handing each page to the YCbCr, whole-byte or packed-bit path
 * by its photometric and sample width. renderingComparable tells whether libtiff's own RGBA
 * rendering can serve as a second check. The only state outside the arguments is libtiff's global
 * message handlers, which readExtraTags swaps out and puts back.
 */
#include "support_libtiff/real_world_oracle.h"

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "codec/colour_conversions.h"
#include "host/format_codes.h"
#include "host/records.h"
#include "tiff/image_descriptor.h"

namespace testkit::realworld {
namespace {

using Bytes = std::vector<uint8_t>;

struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};

bool isFax(uint16_t c) { return c == 2 || c == 3 || c == 4; }

// BitsPerSample as the module's interpreter takes it: fax compressions
// make a page bilevel whatever the tag says.
uint32_t moduleBits(const LibtiffTags& t) { return isFax(t.compression) ? 1 : t.bitsPerSample; }
uint32_t moduleSamples(const LibtiffTags& t) { return isFax(t.compression) ? 1 : t.samplesPerPixel; }
// The cap matters for fax pages, which count as one sample whatever their tags list. It also keeps
// the unsigned spp - extraCount(t) in the row builders from wrapping below zero.
uint32_t extraCount(const LibtiffTags& t) {
    return std::min<uint32_t>(uint32_t(t.extraSampleTypes.size()), moduleSamples(t));
}

// ---- Bits of packed rows ----

uint32_t getBits(const uint8_t* row, uint64_t bit, uint32_t n) {
    // Bits count from the top of each byte. With a first byte of 0xB4 (10110100), bit 2 and n 3
    // read 1, 1, 0 and give 6.
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++bit) v = v << 1 | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
}
void putBits(uint8_t* row, uint64_t bit, uint32_t n, uint32_t v) {
    // Clears bits as well as setting them, so the result does not depend on what the row held
    // before; neighbouring bits stay as they were.
    for (uint32_t i = 0; i < n; ++i, ++bit) {
        const uint8_t mask = uint8_t(0x80 >> (bit % 8));
        if ((v >> (n - 1 - i)) & 1)
            row[bit / 8] |= mask;
        else
            row[bit / 8] &= uint8_t(~mask);
    }
}

// A sample of a decoded row of whole bytes (8, 16, 32 or 64 bits; 16 and
// wider in the machine's order, as libtiff hands them over).
uint64_t sampleAt(const uint8_t* row, size_t index, uint32_t bits) {
    const uint32_t bytes = bits / 8;
    uint64_t v = 0;
    // Copying avoids an unaligned read. On a little-endian machine the bytes land in the low end
    // of the zeroed v, so narrow samples come out zero-extended.
    std::memcpy(&v, row + index * bytes, bytes);
    return v;
}
void putSample(Bytes& out, uint64_t v, uint32_t bits) {
    // Shifting rather than copying memory makes the output low byte first on any machine.
    for (uint32_t i = 0; i < bits / 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The 12-bit repacking of one gray row: S0 + S1·4096 as a little-endian
// 24-bit number; an odd last sample as 16 bits whose top 4 bits are its own
// low 4 bits (what the stored row holds after it).
Bytes repackTwelve(const uint8_t* row, uint32_t width) {
    Bytes out;
    for (uint32_t i = 0; i + 1 < width; i += 2) {
        // Samples 0x123 and 0x456 make 0x456123, written as the bytes 23 61 45.
        const uint32_t v = getBits(row, uint64_t(i) * 12, 12) + getBits(row, uint64_t(i + 1) * 12, 12) * 4096;
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    // A last sample of 0xABC has no partner and becomes 0xCABC, written as BC CA. Three samples
    // thus take 3 + 2 = 5 bytes, the same as 36 packed bits rounded up.
    if (width & 1) {
        const uint32_t s = getBits(row, uint64_t(width - 1) * 12, 12);
        const uint32_t v = s | (s & 0xF) << 12;
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    return out;
}

// ReferenceBlackWhite and coefficients reduced to the module's integers.
void fillYcbcr(const ExtraTags& extra, ImageDescriptor& d) {
    for (int i = 0; i < 6; ++i) d.refBlackWhite[i] = uint32_t(std::floor(extra.referenceBlackWhite[i]));
    // Thousandths, rounded to nearest: a coefficient of 0.299 becomes 299.
    for (int i = 0; i < 3; ++i) d.ycbcrCoeff[i] = int32_t(std::floor(extra.coefficients[i] * 1000 + 0.5));
    if (!extra.hasReferenceBlackWhite) {
        const uint32_t defaults[6] = {0, 255, 128, 255, 128, 255};
        std::memcpy(d.refBlackWhite, defaults, sizeof defaults);
    }
    // Has to come last, since the tables are built from the descriptor filled in above.
    buildYcbcrTables(d);
}

std::optional<Bytes> ycbcrRows(const LibtiffPage& page, const ExtraTags& extra) {
    const LibtiffTags& t = page.tags;
    const DecodedGrid g = t.grid();
    ImageDescriptor d;
    std::memset(&d, 0, sizeof d);
    fillYcbcr(extra, d);
    // Each grid cell covers h by v pixels, so the converted width is a whole number of cells and
    // may pass the page's edge. A 23-pixel page held in 12 cells of 2 is converted 24 pixels wide,
    // and the copy below drops the last pixel.
    const int32_t h = int32_t(g.cellWidth), v = int32_t(g.cellHeight);
    const int32_t width = int32_t(g.cols) * h;
    const size_t stride = size_t(ycbcrBlockStride(width));
    Bytes block(size_t(ycbcrBlocksOutputSize(width, h, v)) + stride, 0);
    Bytes out;
    for (uint32_t r = 0; r < g.rows; ++r) {
        ycbcrBlocksToRgb(page.samples.data() + r * g.rowBytes(), block.data(), width, h, v,
                         d.ycbcrTables);
        // One row of cells yields v pixel rows; those beyond the page height, in a last row of
        // cells only partly used, are left out.
        for (uint32_t j = 0; j < uint32_t(v) && r * uint32_t(v) + j < t.height; ++j)
            out.insert(out.end(), block.begin() + ptrdiff_t(j * stride),
                       block.begin() + ptrdiff_t(j * stride + t.width * 3));
    }
    return out;
}

// Pages of whole-byte samples, pixel by pixel: kept samples, negative
// samples to 0, CMYK inks to RGB, deep WhiteIsZero gray inverted, CIELab
// to RGB, each sample little-endian.
Bytes byteSampleRows(const LibtiffPage& page, int32_t depth) {
    const LibtiffTags& t = page.tags;
    const DecodedGrid g = t.grid();
    const uint32_t bits = t.bitsPerSample;
    const uint32_t spp = t.samplesPerPixel;
    const bool cmyk = t.photometric == 5;
    const bool separated = t.planar == 2 && spp > 1;
    // CMYK needs all four inks to make three colours, plus a fifth sample when the depth has room
    // for it. At 8 bits, depth 24 keeps 4 samples and depth 32 keeps 5; an RGB page at depth 24
    // keeps 24 / 8 = 3.
    const uint32_t kept = cmyk ? 4 + (uint32_t(depth) == 4 * bits) : uint32_t(depth) / bits;
    // Shifting a 64-bit value by 64 is undefined, so the widest samples take their maximum
    // separately.
    const uint64_t maximum = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    const uint64_t sign = uint64_t{1} << (bits - 1);
    const bool clamp = t.sampleFormat == 2;
    const bool invert = t.photometric == 0 && depth > 8 && spp - extraCount(t) <= 1 && t.colorMap.empty();
    Bytes out;
    std::vector<uint64_t> s(spp);
    for (uint32_t y = 0; y < t.height; ++y) {
        Bytes row;
        for (uint32_t x = 0; x < t.width; ++x) {
            for (uint32_t k = 0; k < spp; ++k)
                s[k] = separated ? sampleAt(page.samples.data() + k * g.planeBytes() + y * g.rowBytes(), x, bits)
                                 : sampleAt(page.samples.data() + y * g.rowBytes(), size_t(x) * spp + k, bits);
            std::vector<uint64_t> v(s.begin(), s.begin() + std::min(kept, spp));
            // Inversion runs before the sign test, which therefore sees the inverted value: a
            // signed 16-bit 0x0001 turns into 0xFFFE and then into 0.
            if (invert)
                for (uint64_t& e : v) e = maximum - e;
            if (clamp)
                for (uint64_t& e : v)
                    if (e & sign) e = 0;
            if (cmyk) {
                // Ink and black are both taken from the maximum, stopping at 0. At 8 bits, ink 100
                // with black 50 gives 105, while ink 200 with black 100 would give -45 and yields
                // 0. The fifth sample is set aside before v is overwritten and passes through
                // unchanged.
                auto ink = [&](uint64_t c) {
                    const int64_t r = int64_t(maximum) - int64_t(c) - int64_t(v[3]);
                    return uint64_t(r < 0 ? 0 : r);
                };
                const uint64_t alpha = kept == 5 ? v[4] : 0;
                v = {ink(v[0]), ink(v[1]), ink(v[2])};
                if (kept == 5) v.push_back(alpha);
            }
            for (uint64_t e : v) putSample(row, e, bits);
        }
        // Converts the finished row in place, so it must follow the loop that wrote its samples.
        // The last argument is the number of samples a pixel, 3 at depth 24 with 8 bits and 4 at
        // depth 32.
        if (t.photometric == 8 && depth >= 24) {
            if (bits == 16)
                labToRgb16(row.data(), int32_t(t.width), depth / 16);
            else if (bits == 8)
                labToRgb8(row.data(), int32_t(t.width), depth / 8);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Pages of packed samples: the kept samples of every pixel as stored (bit
// planes interleaved), deep WhiteIsZero gray inverted, one 12-bit sample
// repacked.
Bytes packedRows(const LibtiffPage& page, int32_t depth) {
    const LibtiffTags& t = page.tags;
    const DecodedGrid g = t.grid();
    const uint32_t bits = moduleBits(t);
    const uint32_t spp = moduleSamples(t);
    const bool separated = t.planar == 2 && spp > 1;
    // Samples past this count are skipped in each pixel. Three 1-bit planes at depth 3 keep 3, and
    // plane k of pixel x lands at bit 3x + k.
    const uint32_t kept = uint32_t(depth) / bits;
    const bool invert = t.photometric == 0 && depth > 8 && spp - extraCount(t) <= 1 && t.colorMap.empty();
    // Rows start on a byte boundary: 23 pixels at depth 3 are 69 bits, or 9 bytes, and the 3 spare
    // bits stay zero.
    const size_t outRow = size_t((uint64_t(t.width) * uint32_t(depth) + 7) / 8);
    Bytes out;
    for (uint32_t y = 0; y < t.height; ++y) {
        Bytes row(outRow, 0);
        for (uint32_t x = 0; x < t.width; ++x)
            for (uint32_t k = 0; k < kept; ++k) {
                const uint32_t v =
                    separated ? getBits(page.samples.data() + k * g.planeBytes() + y * g.rowBytes(), uint64_t(x) * bits, bits)
                              : getBits(page.samples.data() + y * g.rowBytes(), (uint64_t(x) * spp + k) * bits, bits);
                putBits(row.data(), (uint64_t(x) * kept + k) * bits, bits,
                        invert ? ((1u << bits) - 1) - v : v);
            }
        // Repacking reads the row just packed, so any inversion has already been applied to the
        // samples.
        if (depth == 12 && kept == 1) row = repackTwelve(row.data(), t.width);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

bool readExtraTags(const std::string& path, int page, ExtraTags& out) {
    out = ExtraTags{};
    // The handlers are global to libtiff, so both are silenced here and restored on success and
    // failure alike. An early return between the two points would leave them off for the rest of
    // the process.
    TIFFErrorHandler previousError = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler previousWarning = TIFFSetWarningHandler(nullptr);
    std::unique_ptr<TIFF, TiffCloser> t(TIFFOpen(path.c_str(), "r"));
    bool ok = t && TIFFSetDirectory(t.get(), tdir_t(page - 1));
    if (ok) {
        out.version = TIFFIsBigTIFF(t.get()) ? 43 : 42;
        out.bigEndian = TIFFIsBigEndian(t.get()) != 0;
        float* values = nullptr;
        // TIFFGetField reports only tags the file really holds, without filling in defaults, so
        // the flag means the tag is present. The array belongs to libtiff and has to be copied
        // before the handle closes.
        if (TIFFGetField(t.get(), TIFFTAG_REFERENCEBLACKWHITE, &values) && values) {
            out.hasReferenceBlackWhite = true;
            std::memcpy(out.referenceBlackWhite, values, sizeof out.referenceBlackWhite);
        }
        uint16_t subIfds = 0;
        // Only the count is used, but libtiff writes the array pointer through a second argument,
        // which must therefore be passed.
        void* subIfdOffsets = nullptr;
        if (TIFFGetField(t.get(), TIFFTAG_SUBIFD, &subIfds, &subIfdOffsets)) out.subIfdCount = subIfds;
        if (TIFFGetField(t.get(), TIFFTAG_YCBCRCOEFFICIENTS, &values) && values) {
            out.hasCoefficients = true;
            std::memcpy(out.coefficients, values, sizeof out.coefficients);
        }
    }
    TIFFSetErrorHandler(previousError);
    TIFFSetWarningHandler(previousWarning);
    return ok;
}

int32_t expectedBitsPerPixel(const LibtiffTags& t) {
    const int32_t bits = int32_t(moduleBits(t));
    const int32_t total = bits * int32_t(moduleSamples(t));
    const int32_t extraBits = bits * int32_t(extraCount(t));
    int32_t bpp = total - extraBits;
    // Black is folded into the colours, so 8-bit CMYK counts 32 - 8 = 24 bits.
    if (t.photometric == 5 && bits >= 8) bpp -= bits;
    // Extra samples were taken off above, and one comes back as a fourth channel beside three
    // colours. RGB with one extra 8-bit sample goes from 32 to 24 and returns 32; gray with one
    // extra stays at 8.
    if (bpp == 24 && extraBits >= 8) return 32;
    if (bpp == 48 && extraBits >= 16) return 64;
    return bpp;
}

ExpectedInfo expectedInfo(const LibtiffTags& t, const ExtraTags& extra) {
    ExpectedInfo e;
    const uint16_t c = t.compression;
    // These pages return with every other member at its initial value, as do the refused ones
    // below, so the order of the two tests decides which answer a page matching both gets.
    if (extra.version != 42 || c == 6 || c == 7 || c == 34709) {
        e.recognised = false;
        return e;
    }
    if (extra.subIfdCount > 2) {
        // The page stands for a pyramid of reduced images the module does
        // not take.
        e.refused = true;
        return e;
    }
    const int32_t bpp = e.bitsPerPixel = expectedBitsPerPixel(t);
    const uint16_t photometric = t.photometric == 0xFFFF ? 0 : t.photometric;
    const bool deepGray = bpp > 8 && t.samplesPerPixel == 1 && photometric <= 1;
    // 16-bit gray gives 2, 24-bit RGB gives 0 and an 8-bit page gives 1.
    e.colorOrder = deepGray ? 2 : bpp > 16 ? 0 : 1;
    const auto byPhotometric = [&](uint32_t plain, uint32_t cmyk, uint32_t ycc) {
        return photometric == 5 ? cmyk : photometric == 6 ? ycc : plain;
    };
    switch (c) {
    case 1:
        e.format = byPhotometric(t.hasExif ? FMT_TIF_EXIF : FMT_TIF, FMT_TIF_CMYK,
                                 t.hasExif ? FMT_TIF_EXIF_YCC : FMT_TIF_YCC);
        break;
    // Unlike compressions 3 and 4, this one does not set INFO_CCITT_FAX.
    case 2: e.format = FMT_TIF_MH, e.name = "CCITT"; break;
    case 3:
        e.format = (t.group3Options & 1) ? FMT_TIF_G3_2D : FMT_TIF_G3_1D;
        e.name = "CCITT Group 3 Fax";
        e.infoFlags |= INFO_CCITT_FAX;
        break;
    case 4: e.format = FMT_TIF_G4, e.name = "CCITT Group 4 Fax", e.infoFlags |= INFO_CCITT_FAX; break;
    case 5: e.format = byPhotometric(FMT_TIF_LZW, FMT_TIF_CMYK_LZW, FMT_TIF_YCC_LZW), e.name = "LZW"; break;
    case 32773:
        e.format = byPhotometric(FMT_TIF_PACKBITS, FMT_TIF_CMYK_PACKBITS, FMT_TIF_YCC_PACKBITS);
        e.name = "Run Length";
        break;
    case 34661: e.format = FMT_TIF_JBIG, e.name = "JBIG"; break;
    default: e.format = FMT_TIF_UNKNOWN, e.name = "Unknown"; break;
    }
    if (t.colorMap.empty() && bpp == 8) e.infoFlags |= INFO_GRAY_WITHOUT_COLORMAP;
    // Indexed by the Orientation tag, with values outside 1 to 8 treated as 1. Orientation 6 gives
    // code 4, and 0 or 9 gives code 0.
    static constexpr uint32_t kCodes[9] = {0, 0, 1, 3, 2, 5, 4, 7, 8};
    e.orientationCode = kCodes[t.orientation >= 1 && t.orientation <= 8 ? t.orientation : 1];
    if (t.hasResolution) {
        // Whole dots; centimetres convert from the value itself, rounded.
        auto dpi = [&](float v) {
            // 118.11 dots per centimetre become 299.9994 and round to 300, whereas 72.9 in any
            // other unit is cut to 72.
            return t.resolutionUnit == 3 ? int32_t(std::floor(double(v) * 2.54 + 0.5)) : int32_t(v);
        };
        e.xResolution = dpi(t.xResolution);
        e.yResolution = dpi(t.yResolution);
    }
    return e;
}

bool compressionRead(uint16_t c) {
    // The same compressions that have a case of their own in expectedInfo; a new one belongs in
    // both places.
    return c == 1 || c == 2 || c == 3 || c == 4 || c == 5 || c == 32773 || c == 34661;
}

std::string expectedRefusal(const LibtiffTags& t, const ExtraTags&, int32_t bpp) {
    const uint32_t bits = moduleBits(t);
    const uint32_t spp = moduleSamples(t);
    const uint16_t photometric = t.photometric == 0xFFFF ? 0 : t.photometric;
    const bool hasMap = !t.colorMap.empty();
    const bool cmykPalette = photometric == 5 && bpp == 4 && !hasMap;
    const bool separated = t.planar == 2 && spp > 1;
    // The checks run in order and the first match supplies the reason, so a page failing several
    // is reported under the earliest.
    if (photometric == 6 && (bits * spp != 24 || separated)) return "YCbCr other than 24-bit contiguous";
    if (photometric == 2 && !cmykPalette && spp >= 3 && bits < 8 && bits != 1)
        return "RGB below 8 bits a sample";
    if (photometric == 5 && !cmykPalette && bits != 8 && bits != 16) return "CMYK of another depth";
    if (separated && bits != 1 && bits != 8 && bits != 16) return "planes of another depth";
    if (bpp < 1) return "no colour bits";
    if (separated) {
        // A fourth RGB plane or a fifth CMYK plane is needed only at 32 bits a pixel. Gray with
        // one extra sample in separate 8-bit planes has 2, short of the 3 required, and is
        // refused.
        const uint32_t planes = photometric == 5 ? (spp > 4 && bpp == 32 ? 5 : 4)
                                                 : (spp > 3 && bpp == 32 ? 4 : 3);
        if (spp < planes) return "fewer planes than the interleaver takes";
    }
    return "";
}

std::optional<Bytes> expectedRows(const LibtiffPage& page, const ExtraTags& extra, int32_t depth,
                                  std::string& why) {
    const LibtiffTags& t = page.tags;
    // Fax pages count as 1 bit here, so they reach packedRows even when their BitsPerSample tag
    // says 8.
    const uint32_t bits = moduleBits(t);
    if (t.photometric == 6) {
        if (t.bitsPerSample == 8 && t.samplesPerPixel == 3 && t.planar == 1) return ycbcrRows(page, extra);
        why = "YCbCr of another layout";
        return std::nullopt;
    }
    if (t.sampleFormat == 5 || t.sampleFormat == 6) {
        // libtiff orders the halves of a complex sample each on its own.
        why = "complex samples";
        return std::nullopt;
    }
    if (t.photometric == 5 && depth == 4) return packedRows(page, depth);  // palette indices
    if (bits == 8 || bits == 16 || bits == 32 || bits == 64) {
        // byteSampleRows converts CIELab only at 8 and 16 bits; wider samples would come out
        // unconverted.
        if (t.photometric == 8 && bits > 16) {
            why = "CIELab of wide samples";
            return std::nullopt;
        }
        return byteSampleRows(page, depth);
    }
    return packedRows(page, depth);
}

// Orientation 0 or 1 passes, since libtiff's rendering must have its rows and columns in stored
// order to be compared.
bool renderingComparable(const LibtiffPage& page, int32_t depth) {
    const LibtiffTags& t = page.tags;
    if (depth > 8 || page.rgba.empty() || t.orientation > 1) return false;
    if (!t.extraSampleTypes.empty()) return false;
    if (t.photometric > 3) return false;  // CMYK palette, CIELab, YCbCr: not rendered alike
    if (t.sampleFormat == 2) return false;  // libtiff renders signed samples as unsigned
    // A colour map that counts up is taken as a gray ramp.
    bool counting = !t.colorMap.empty();
    // Stops at the first entry that differs from its index. An empty map starts as not counting,
    // so a page without a map passes.
    for (size_t i = 0; counting && i < t.colorMap.size(); ++i) counting = t.colorMap[i] == i;
    return !counting;
}

}  // namespace testkit::realworld
