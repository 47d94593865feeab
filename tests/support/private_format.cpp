/*
 * Produces test pictures and encodes them in a small private format: a 32-byte little-endian
 * header followed by raw or run-length coded rows. privatePicture makes the pixels, privateFile
 * writes the header and codes the rows through runLengthRow, and addPrivatePage wraps bytes coded
 * beforehand as the single strip of a TIFF page.
 */
#include "support/private_format.h"

namespace testkit {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

PrivateImage privatePicture(uint32_t width, uint32_t height, uint16_t bitsPerPixel,
                            uint32_t seed) {
    PrivateImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.xResolution = 150 + seed;
    image.yResolution = 75 + seed;
    const size_t rowBytes = privateRowBytes(width, bitsPerPixel);
    image.rows.resize(rowBytes * height);
    // Unsigned arithmetic wraps, so a given seed and geometry yield the same picture on each run.
    uint32_t noise = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < height; ++y)
        for (size_t x = 0; x < rowBytes; ++x) {
            noise = noise * 1103515245u + 12345u;
            // Left third flat, middle stepped, right third noise.
            uint8_t value;
            // The thirds are counted in bytes, not pixels. With 30 bytes a row, bytes 0 to 9 hold
            // the row number, 10 to 14 hold 34, 15 to 19 hold 51, and the rest is noise; the coder
            // thus meets long runs, short runs and literals.
            if (x < rowBytes / 3) value = static_cast<uint8_t>(y);
            else if (x < 2 * rowBytes / 3) value = static_cast<uint8_t>((x / 5) * 17);
            else value = static_cast<uint8_t>(noise >> 16);
            image.rows[y * rowBytes + x] = value;
        }
    return image;
}

// A control byte of 0 to 127 announces 1 to 128 literal bytes, and 128 to 255 a run of 2 to 129
// copies of the next byte. The limits in the loops keep both lengths within one byte: a run of 129
// gives 129 + 0x7E = 255.
std::vector<uint8_t> runLengthRow(const uint8_t* row, size_t size) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < size) {
        size_t run = 1;
        while (i + run < size && run < 129 && row[i + run] == row[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(run + 0x7E));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // Literals up to the next pair of equal bytes.
        size_t length = 1;
        // For 1 2 3 3 this stops before the pair, giving 01 01 02 and then the run 80 03. The last
        // byte of a row has no successor to pair with and joins the literals.
        while (i + length < size && length < 128 &&
               !(i + length + 1 < size && row[i + length] == row[i + length + 1]))
            ++length;
        out.push_back(static_cast<uint8_t>(length - 1));
        out.insert(out.end(), row + i, row + i + length);
        i += length;
    }
    return out;
}

std::vector<uint8_t> privateFile(const PrivateImage& image, PrivateRows coding) {
    std::vector<uint8_t> out = {'Q', 'X', 'P', 'V'};
    put16(out, 1);   // version
    put16(out, 32);  // data offset
    put32(out, image.width);
    put32(out, image.height);
    put16(out, image.bitsPerPixel);
    put16(out, static_cast<uint32_t>(coding));
    put32(out, image.xResolution);
    put32(out, image.yResolution);
    // Fills bytes 28 to 31, so that the rows begin at the data offset of 32 written above.
    put32(out, 0);
    const size_t rowBytes = privateRowBytes(image.width, image.bitsPerPixel);
    if (coding == PrivateRows::Raw) {
        out.insert(out.end(), image.rows.begin(), image.rows.end());
        return out;
    }
    for (uint32_t y = 0; y < image.height; ++y) {
        // Each row is coded by itself, so no run crosses from one row into the next. The image
        // must hold rowBytes * height bytes.
        std::vector<uint8_t> runs = runLengthRow(image.rows.data() + y * rowBytes, rowBytes);
        out.insert(out.end(), runs.begin(), runs.end());
    }
    return out;
}

// Only the geometry is taken from the image; the strip is stored as passed and must already match
// the compression. A depth of 24 becomes three 8-bit samples with photometric 2 (RGB), while other
// depths become one sample with photometric 1.
IfdBuilder& addPrivatePage(TiffBuilder& builder, const PrivateImage& image,
                           const std::vector<uint8_t>& strip, uint16_t compression) {
    StripPage page;
    page.width = image.width;
    page.height = image.height;
    page.bitsPerSample = image.bitsPerPixel == 24 ? 8 : image.bitsPerPixel;
    page.samplesPerPixel = image.bitsPerPixel == 24 ? 3 : 1;
    page.photometric = image.bitsPerPixel == 24 ? 2 : 1;
    page.compression = compression;
    page.rowsPerStrip = image.height;
    page.strips = {strip};
    return addStripPage(builder, page);
}

}  // namespace testkit
