/*
 * Works out from a host picture what libtiff should find in the page saved from it, and has
 * libtiff write small gray files for pages to be added to. expectedPage settles the tags from
 * depth, format and options, then the strip layout from the size of a stored row, then the
 * samples, which helpers convert for 12-bit and CMYK pages. largestColourError compares libtiff's
 * rendering with the picture, and basePageRows supplies the fill that writeLibtiffPages writes.
 */
#include "support_libtiff/save_oracle.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>

#include "host/format_codes.h"
#include "host/records.h"

namespace testkit {

namespace {

bool isCmyk(int32_t format) {
    return format == int32_t(FMT_TIF_CMYK) || format == int32_t(FMT_TIF_CMYK_LZW) ||
           format == int32_t(FMT_TIF_CMYK_PACKBITS);
}

bool isYcbcr(int32_t format) {
    return format == int32_t(FMT_TIF_YCC) || format == int32_t(FMT_TIF_YCC_LZW) ||
           format == int32_t(FMT_TIF_YCC_PACKBITS) || format == int32_t(FMT_TIF_EXIF_YCC);
}

// YCbCr rows hold one 4-byte group for each two pixels, and an odd last pixel takes a whole group:
// width 23 gives 12 groups, 48 bytes. CMYK adds one sample a pixel for black.
size_t storedRowBytes(const RowPicture& p, int32_t format) {
    if (isYcbcr(format)) return (size_t(p.width) + 1) / 2 * 4;
    const size_t packed = p.rowBytes();
    if (isCmyk(format)) return packed + size_t(p.width) * (p.depth >= 48 ? 2 : 1);
    return packed;
}

// 12-bit pixels as the host packs them (first pixel in the low 12 bits of
// each little-endian 3-byte group) to most significant bits first.
std::vector<uint8_t> twelveBitRows(const RowPicture& p) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = p.row(y);
        std::vector<uint16_t> pixels;
        for (int32_t x = 0; x < p.width; ++x) {
            const size_t bit = size_t(x) * 12;
            // An odd pixel starts in the middle of a byte, so it is the upper 12 bits of its two
            // bytes. Bytes 0x34 0x12 0xAB give the pixels 0x234 and 0xAB1.
            const uint32_t group = row[bit / 8] | uint32_t(row[bit / 8 + 1]) << 8;
            pixels.push_back(uint16_t(x % 2 == 0 ? group & 0xFFF : group >> 4));
        }
        // Starts as zeros because only set bits are written below; the pixels 0x234 and 0xAB1
        // become 0x23 0x4A 0xB1.
        std::vector<uint8_t> packed(p.rowBytes(), 0);
        for (size_t x = 0; x < pixels.size(); ++x)
            for (int b = 0; b < 12; ++b)
                if (pixels[x] & (0x800 >> b)) {
                    const size_t bit = x * 12 + size_t(b);
                    packed[bit / 8] |= uint8_t(0x80 >> (bit % 8));
                }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

uint32_t sampleAt(const uint8_t* p, bool wide) { return wide ? p[0] | uint32_t(p[1]) << 8 : *p; }

void putSample(std::vector<uint8_t>& out, uint32_t v, bool wide) {
    out.push_back(uint8_t(v));
    if (wide) out.push_back(uint8_t(v >> 8));
}

// C = max - R, M = max - G, Y = max - B, less their smallest, which is K.
std::vector<uint8_t> cmykRows(const RowPicture& p) {
    const bool wide = p.depth >= 48;
    const bool alpha = p.depth == 32 || p.depth == 64;
    const uint32_t max = wide ? 0xFFFF : 0xFF;
    const size_t sample = wide ? 2 : 1;
    const size_t pixel = sample * (alpha ? 4 : 3);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t* px = p.row(y) + size_t(x) * pixel;
            // In 8 bits, red 200, green 100 and blue 50 give 55, 155 and 205; the smallest, 55,
            // becomes K and the pixel is written as 0, 100, 150, 55.
            const uint32_t c = max - sampleAt(px, wide), m = max - sampleAt(px + sample, wide),
                           ye = max - sampleAt(px + 2 * sample, wide);
            const uint32_t k = std::min({c, m, ye});
            for (uint32_t v : {c - k, m - k, ye - k, k}) putSample(out, v, wide);
            // Alpha follows K unchanged, which makes five samples a pixel.
            if (alpha) putSample(out, sampleAt(px + 3 * sample, wide), wide);
        }
    return out;
}

// Equal red, green and blue in each entry are enough: the order of the grays is not tested, and an
// empty palette passes.
bool grayRamp(const RowPicture& p) {
    for (size_t i = 0; i + 2 < p.palette.size(); i += 3)
        if (p.palette[i] != p.palette[i + 1] || p.palette[i] != p.palette[i + 2]) return false;
    return true;
}

}  // namespace

uint16_t compressionOf(int32_t format) {
    switch (format) {
    case FMT_TIF_LZW: case FMT_TIF_CMYK_LZW: case FMT_TIF_YCC_LZW: return COMPRESSION_LZW;
    case FMT_TIF_PACKBITS: case FMT_TIF_CMYK_PACKBITS: case FMT_TIF_YCC_PACKBITS: return COMPRESSION_PACKBITS;
    case FMT_TIF_JBIG: return COMPRESSION_JBIG;
    default: return COMPRESSION_NONE;
    }
}

ExpectedPage expectedPage(const RowPicture& picture, int32_t format, uint32_t options) {
    ExpectedPage e;
    const int32_t depth = picture.depth;
    const bool cmyk = isCmyk(format), ycbcr = isYcbcr(format);
    if (depth <= 16) {
        e.bitsPerSample = uint16_t(depth);
        e.samplesPerPixel = 1;
    } else {
        e.bitsPerSample = depth >= 48 ? 16 : 8;
        // A 32-bit picture saved as CMYK has 4 + 1 = 5 samples, a 48-bit one 3 + 1 = 4.
        e.samplesPerPixel = uint16_t((depth == 32 || depth == 64 ? 4 : 3) + (cmyk ? 1 : 0));
    }
    if (depth == 32 || depth == 64) e.extraSamples = {EXTRASAMPLE_UNSPECIFIED};

    const bool table = depth <= 8 && !((options & OPT_GRAY_WITHOUT_COLORMAP) && grayRamp(picture) && depth > 1);
    if (depth == 1) e.photometric = picture.palette[0] == 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
    else if (depth <= 8) e.photometric = table ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK;
    else if (cmyk) e.photometric = PHOTOMETRIC_SEPARATED;
    else if (ycbcr) e.photometric = PHOTOMETRIC_YCBCR;
    else e.photometric = depth <= 16 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    // Reds come first, then greens, then blues, 2^depth of each. The palette value goes into the
    // high byte, so 0x80 becomes 0x8000, and a 4-bit picture with 10 colours gets zeros for
    // entries 10 to 15.
    if (table && depth >= 2) {
        const size_t n = size_t(1) << depth;
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < n; ++i)
                e.colorMap.push_back(uint16_t(i < picture.palette.size() / 3 ? picture.palette[3 * i + size_t(c)] << 8 : 0));
    }

    const size_t rowBytes = storedRowBytes(picture, format);
    if (compressionOf(format) == COMPRESSION_LZW || compressionOf(format) == COMPRESSION_JBIG) {
        e.rowsPerStrip = uint32_t(picture.height);
        e.strips = 1;
    } else {
        // PackBits is reckoned at its worst, one extra byte for each 128 begun: a 300-byte row
        // costs 3 * 129 = 387, so a strip takes 8192 / 387 = 21 rows and 100 rows need 5 strips. A
        // row costing more than 8192 still gets a strip to itself.
        const size_t rowCost = compressionOf(format) == COMPRESSION_PACKBITS ? (rowBytes + 127) / 128 * 129 : rowBytes;
        uint32_t rows = uint32_t(std::max<size_t>(1, 8192 / rowCost));
        uint32_t strips = (uint32_t(picture.height) + rows - 1) / rows;
        // A page that would fit in one strip is cut into one strip a row instead, so 10 rows of
        // 300 bytes give 10 strips.
        if (strips == 1) {
            rows = 1;
            strips = uint32_t(picture.height);
        }
        e.rowsPerStrip = rows;
        e.strips = strips;
    }
    e.compression = compressionOf(format);
    if (depth == 12) e.samples = twelveBitRows(picture);
    else if (cmyk) e.samples = cmykRows(picture);
    else e.samples = picture.rows;
    return e;
}

// Steps three bytes a pixel, so the picture must be 24-bit, and rgba must hold width * height
// values, top-left first with red in the low byte.
int largestColourError(const RowPicture& picture, const std::vector<uint32_t>& rgba) {
    int largest = 0;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* px = picture.row(y) + size_t(x) * 3;
            const uint32_t got = rgba[size_t(y) * picture.width + x];
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(px[c]) - int((got >> (8 * c)) & 0xFF)));
        }
    return largest;
}

// Values wrap at 256. Page 1 starts 40, 43, 46 and page 2 starts 80, 85, 90, so pages can be told
// apart by their samples.
std::vector<uint8_t> basePageRows(int page) {
    std::vector<uint8_t> rows(kBasePageWidth * kBasePageHeight);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i * (2 * page + 1) + 40 * page);
    return rows;
}

bool writeLibtiffPages(const std::string& path, int pages, bool bigEndian) {
    TIFF* t = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!t) return false;
    bool ok = true;
    for (int page = 1; page <= pages && ok; ++page) {
        const std::vector<uint8_t> rows = basePageRows(page);
        ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kBasePageWidth) &&
             TIFFSetField(t, TIFFTAG_IMAGELENGTH, kBasePageHeight) &&
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
             TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4) &&
             TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
             TIFFSetField(t, TIFFTAG_PAGENUMBER, page - 1, pages);
        // Rows go in order into strips of 4, 4 and 3. TIFFWriteDirectory then ends the page and
        // starts an empty one, which is why the tags are set again on each turn.
        for (uint32_t y = 0; ok && y < kBasePageHeight; ++y)
            ok = TIFFWriteScanline(t, const_cast<uint8_t*>(rows.data()) + y * kBasePageWidth, y, 0) == 1;
        ok = ok && TIFFWriteDirectory(t);
    }
    TIFFClose(t);
    return ok;
}

}  // namespace testkit
