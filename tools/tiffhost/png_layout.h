// How the rows of a loaded host bitmap become a PNG image: the PNG colour
// type, bit depth and significant bits for the bitmap's depth and colour
// order, and each bitmap row rearranged into PNG's byte layout (packed
// pixels most significant bit first, 16-bit samples most significant byte
// first). One row at a time, so that a page is written from its bitmap
// with a row of memory beside it.
//
// What each depth of the host bitmap becomes:
//   1, 2, 4, 8 bits          palette (or gray for a full gray ramp, or for
//                            no colours at all) at the same depth
//   3, 5, 6, 7 bits          8-bit palette or 8-bit gray, one pixel a byte
//   gray of 9 to 16 bits     16-bit gray, with an sBIT of the depth below 16
//   gray of 17 to 64 bits    16-bit gray: the top 16 bits of each sample
//   palette indices of 9 to  8-bit RGB through the page's ColorMap
//   16 bits
//   colour of 16 bits        5-5-5 pixels (in the file's byte order): 8-bit
//   without a ColorMap       RGB with an sBIT of 5
//   24, 32 bits              8-bit RGB, RGBA
//   48, 64 bits              16-bit RGB, RGBA
//   3 samples of b bits      RGB of b bits: 8-bit RGB with an sBIT of b for
//   (9, 12, 27, 30, ... 63)  b below 8, 16-bit RGB with an sBIT of b for b
//                            of 9 to 15, the top 16 bits for b above 16
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The host bitmap's colour order of gray deeper than 8 bits.
constexpr int32_t kDeepGrayColorOrder = 2;

// PNG colour types, as the format numbers them.
enum PngColorType : int {
    PNG_GRAY = 0,
    PNG_RGB = 2,
    PNG_PALETTE = 3,
    PNG_GRAY_ALPHA = 4,
    PNG_RGBA = 6,
};

// The PNG's header, palette and physical size.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = PNG_GRAY;
    int bitDepth = 8;
    int significantBits = 0;       // 0: every bit of the depth
    std::vector<uint8_t> palette;  // red, green, blue per entry (palette images)
    size_t rowBytes = 0;
    int32_t xDpi = 0;  // 0: no physical size
    int32_t yDpi = 0;

    // "8-bit palette", "16-bit gray (10 significant bits)", ...
    std::string describe() const;
};

// A loaded host bitmap, as its description and the page behind it say how
// its rows are laid out.
struct LoadedBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t bytesPerLine = 0;
    int32_t colorOrder = 0;
    int32_t colorCount = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    // 256 entries of blue, green, red, 0, or null: no palette.
    const uint8_t* paletteEntries = nullptr;
    // 5-5-5 pixels arrive in the file's byte order (whole-byte samples
    // arrive least significant byte first).
    bool bigEndianFile = false;
    // A colour bitmap of 9 to 16 bits (palette indices, gray whose extra
    // samples were dropped, 5-5-5 or RGB pixels): the page's ColorMap, 3 N
    // 16-bit values, red then green then blue; empty when it has none.
    std::vector<uint16_t> colorMap;
    // False when the module cannot tell whether the page has a ColorMap.
    bool colorMapKnown = true;
};

// Converts the rows of one bitmap: plan once, then convert row by row.
class PngRows {
public:
    // Chooses the PNG for the bitmap; false with `error` set for a bitmap
    // that has no PNG layout.
    bool plan(const LoadedBitmap& bitmap, PngHeader& header, std::string& error);
    // One bitmap row (bytesPerLine bytes) into one PNG row (rowBytes).
    void convert(const uint8_t* bitmapRow, uint8_t* pngRow) const;

private:
    // How a row is rearranged.
    enum class Kind {
        Copy,     // the bytes as they are
        Swap16,   // 16-bit samples, least significant byte first in the bitmap
        Spread,   // packed pixels of 3, 5, 6 or 7 bits to one byte each
        Samples,  // samples read one by one and scaled to the PNG's depth
        Indexed,  // palette indices wider than 8 bits through the colour table
        Rgb555,   // 16-bit pixels of three 5-bit fields
    };
    // How a sample of `sampleBits_` bits lies in a bitmap row.
    enum class Packing {
        BitStream,      // packed, most significant bit first
        Bytes,          // one byte
        Words16,        // 16 bits, least significant byte first
        Repacked12,     // two 12-bit samples in three bytes (see sampleAt)
        WholeBytesBig,  // whole bytes, most significant first
        WholeBytesLittle,
    };

    static Packing oneSamplePacking(int32_t depth);
    void choose(Kind kind, Packing packing, int32_t sampleBits, uint32_t samplesPerPixel);
    // The PNG takes the bitmap's bytes, or swaps them (Swap16).
    void asIs(PngHeader& header, Kind kind, int colorType, int bitDepth, int32_t depth);
    // Samples of `bits` bits at 8 bits up to 8, else 16, with sBIT where
    // they are fewer.
    void scaled(PngHeader& header, int colorType, int32_t bits, uint32_t samples);
    // By the bitmap's depth and colour order: 1 to 8 bits, gray deeper than
    // 8, wide indices through a ColorMap, and every other colour layout.
    void planPalette(const LoadedBitmap& bitmap, PngHeader& header);
    void planGray(const LoadedBitmap& bitmap, PngHeader& header);
    void planColorMap(const LoadedBitmap& bitmap, PngHeader& header);
    bool planColour(const LoadedBitmap& bitmap, PngHeader& header, std::string& error);
    uint64_t sampleAt(const uint8_t* row, uint64_t index) const;

    Kind kind_ = Kind::Copy;
    Packing packing_ = Packing::Bytes;
    int32_t sampleBits_ = 8;
    uint32_t samples_ = 1;  // samples per pixel
    uint32_t width_ = 0;
    int32_t grayScaleTop_ = 0;  // Spread of gray: the largest value, scaled to 255
    int outBits_ = 8;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> colors_;  // Indexed: red, green, blue per index
};
