// How the rows of a loaded host bitmap become a PNG image: the PNG colour
// type and bit depth for the bitmap's depth and colour order, and the rows
// rearranged into PNG's byte layout (packed pixels most significant bit
// first, 16-bit samples most significant byte first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG colour types, as the format numbers them.
enum PngColorType : int {
    PNG_GRAY = 0,
    PNG_RGB = 2,
    PNG_PALETTE = 3,
    PNG_GRAY_ALPHA = 4,
    PNG_RGBA = 6,
};

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = PNG_GRAY;
    int bitDepth = 8;
    int significantBits = 0;       // 0: every bit of the depth
    std::vector<uint8_t> palette;  // red, green, blue per entry (palette images)
    size_t rowBytes = 0;
    std::vector<uint8_t> pixels;  // height rows of rowBytes
    int32_t xDpi = 0;             // 0: no physical size
    int32_t yDpi = 0;

    const uint8_t* row(uint32_t y) const { return pixels.data() + size_t{y} * rowBytes; }
    // "8-bit palette", "16-bit gray", ...
    std::string describe() const;
};

// What was loaded: the bitmap's geometry and rows (rows bytesPerLine
// apart), and its palette (256 entries of blue, green, red, 0) with the
// number of colours the load set, or no palette.
struct LoadedRows {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t bytesPerLine = 0;
    int32_t colorOrder = 0;
    int32_t colorCount = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    const uint8_t* rows = nullptr;
    const uint8_t* paletteEntries = nullptr;  // null: no palette
};

// Lays the rows out as a PNG image; false with `error` set for a depth
// that has no PNG layout here.
bool layOutPng(const LoadedRows& loaded, PngImage& image, std::string& error);
