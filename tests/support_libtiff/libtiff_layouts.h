// Test files written by libtiff in many layouts, and libtiff's reading of
// any page: the oracles of the differential tests.
//
// Decoded samples, here and in the reader, are in libtiff's decoded form of
// a page, before any colour conversion and before Orientation is applied:
//   - contiguous pages: rows top to bottom as stored, each row
//     (width x samples x bits + 7) / 8 bytes; samples of 16 bits in the
//     machine's order (as libtiff hands them over), other depths packed
//     most significant bit first (12-bit samples straddle bytes);
//   - separated planes (PlanarConfiguration 2): one such block per sample,
//     plane after plane;
//   - subsampled YCbCr: rows of data units, ceil(height / v) rows of
//     ceil(width / h) units, each unit h x v luma bytes then Cb and Cr.
// Strips and tiles are assembled into this one form, so a page reads the
// same whether it was stored in strips or tiles.
//
// Page numbers count from 1, as the module counts them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// What a page's samples look like.
enum class Pattern {
    Segments,  // runs and noise in turn: exercises run-length and dictionary coders
    Smooth,    // gentle ramps: for lossy coding, compared with a tolerance
};

struct LayoutParams {
    bool bigEndian = false;
    uint32_t width = 67;
    uint32_t height = 45;
    uint16_t bitsPerSample = 8;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = 1;
    uint16_t compression = 1;
    uint16_t planar = 1;
    uint16_t predictor = 1;
    uint16_t extraSamples = 0;     // the last samples are extra (ExtraSamples count)
    uint16_t extraSampleType = 2;  // 1 associated alpha, 2 unassociated alpha
    uint16_t sampleFormat = 1;     // 2: signed
    uint32_t rowsPerStrip = 16;    // 0: one strip for the whole page
    uint32_t tileWidth = 0;        // tiled when both are set (multiples of 16)
    uint32_t tileLength = 0;
    uint16_t ycbcrH = 2;  // YCbCrSubSampling, for photometric 6
    uint16_t ycbcrV = 2;
    uint16_t orientation = 1;
    uint16_t fillOrder = 1;
    uint32_t group3Options = 0;
    uint16_t resolutionUnit = 0;  // 0: no resolution tags; else 1, 2 (inch), 3 (cm)
    float xResolution = 0;
    float yResolution = 0;
    bool narrowColorMap = false;  // ColorMap values all at most 255
    bool exif = false;            // an Exif IFD on every page
    int pages = 1;
    Pattern pattern = Pattern::Segments;

    bool tiled() const { return tileWidth != 0 && tileLength != 0; }
    bool lossy() const { return compression == 7; }
};

// The bytes behind the decoded form of a page (see the top of this file).
struct DecodedGrid {
    uint32_t cols = 0;  // elements per row: pixels, or YCbCr data units
    uint32_t rows = 0;
    uint32_t elemBits = 0;  // bits per element
    uint32_t planes = 1;
    uint32_t cellWidth = 1;  // pixels per element across and down
    uint32_t cellHeight = 1;

    size_t rowBytes() const { return static_cast<size_t>((uint64_t{cols} * elemBits + 7) / 8); }
    size_t planeBytes() const { return rowBytes() * rows; }
    size_t totalBytes() const { return planeBytes() * planes; }
};

DecodedGrid decodedGrid(uint32_t width, uint32_t height, uint16_t bitsPerSample,
                        uint16_t samplesPerPixel, uint16_t planar, uint16_t photometric,
                        uint16_t ycbcrH, uint16_t ycbcrV);

struct Layout {
    std::string name;
    LayoutParams p;
    uint32_t seed = 1;

    // False when this libtiff lacks the layout's codec (JBIG, JPEG): skip it.
    bool available() const;
    DecodedGrid grid() const;
    // The decoded samples of a page, a deterministic pattern of the seed.
    std::vector<uint8_t> pixels(int page) const;
    // Palette pages: red, green and blue values, 2^bits each; else empty.
    std::vector<uint16_t> colorMap(int page) const;
    // The Exif DateTimeOriginal written on every page of an Exif layout.
    static const char* exifDateTime() { return "2021:03:04 05:06:07"; }
    // Writes the file with libtiff; false (and libtiff's message) on failure.
    bool write(const std::string& path, std::string* error = nullptr) const;
};

// Every layout, each name unique.
const std::vector<Layout>& libtiffLayouts();
// The layout of that name, or null.
const Layout* findLayout(const std::string& name);

// libtiff's view of a page's tags (defaults filled in as libtiff fills them).
struct LibtiffTags {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = 0xFFFF;  // 0xFFFF: no entry
    uint16_t compression = 1;
    uint16_t planar = 1;
    uint16_t orientation = 1;
    uint16_t fillOrder = 1;
    uint16_t sampleFormat = 1;
    uint16_t predictor = 1;
    bool hasResolution = false;
    float xResolution = 0;
    float yResolution = 0;
    uint16_t resolutionUnit = 2;
    bool tiled = false;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    uint32_t rowsPerStrip = 0;
    std::vector<uint16_t> extraSampleTypes;
    uint16_t ycbcrH = 2;
    uint16_t ycbcrV = 2;
    uint32_t group3Options = 0;
    std::vector<uint16_t> colorMap;  // red, green, blue; 2^bits each
    bool hasExif = false;
    std::string exifDateTimeOriginal;
    int pageCount = 0;  // directories in the file

    DecodedGrid grid() const {
        return decodedGrid(width, height, bitsPerSample, samplesPerPixel, planar, photometric,
                           ycbcrH, ycbcrV);
    }
};

struct LibtiffPage {
    LibtiffTags tags;
    std::vector<uint8_t> samples;  // decoded form, see the top of this file
    // libtiff's RGBA rendering (TIFFReadRGBAImageOriented, top-left first,
    // one word per pixel: red in the low byte, then green, blue, alpha);
    // empty when libtiff cannot render the page.
    std::vector<uint32_t> rgba;
};

// Reads one page (1-based) with libtiff. withRgba adds the RGBA rendering.
// False, with libtiff's message, when the file or page cannot be read.
bool readLibtiffPage(const std::string& path, int page, LibtiffPage& out, bool withRgba = true,
                     std::string* error = nullptr);

// Number of pages libtiff finds; 0 when the file cannot be opened.
int libtiffPageCount(const std::string& path);

}  // namespace testkit
