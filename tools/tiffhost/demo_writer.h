// A small TIFF writer for the demo's sample files: uncompressed pages in
// strips or tiles, either byte order. It stands apart from the rest of the
// tool so that the demo can switch to the module's own saving.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DemoPage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 8;
    uint16_t photometric = 1;        // 0 WhiteIsZero, 1 BlackIsZero, 2 RGB, 3 palette
    std::vector<uint8_t> pixels;     // rows of (width * samples * bits + 7) / 8 bytes
    std::vector<uint16_t> colorMap;  // 3 << bitsPerSample values for a palette page
    uint32_t rowsPerStrip = 0;       // 0: one strip
    uint32_t tileWidth = 0;          // both non-zero (multiples of 16): tiled
    uint32_t tileLength = 0;
    uint32_t xResolution = 72;       // pixels per inch
    uint32_t yResolution = 72;
    std::string description;         // ImageDescription, when not empty
};

enum class DemoByteOrder { LittleEndian, BigEndian };

// Writes the pages as one file; false with `error` set on failure. Pages of
// a multi-page file get NewSubfileType 2 and PageNumber entries.
bool writeDemoTiff(const std::string& path, const std::vector<DemoPage>& pages,
                   DemoByteOrder order, std::string& error);
