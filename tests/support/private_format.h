// Files of the private format that pages of Compression 33001 and 34710
// carry as their strip (layout in siblings/private/README.md), written
// independently of the sibling that reads them, and a TIFF page around one.
#pragma once

#include <cstdint>
#include <vector>

#include "support/tiff_builder.h"

namespace testkit {

enum class PrivateRows { Raw = 0, RunLength = 1 };

struct PrivateImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerPixel = 8;  // 1, 8 or 24
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
    std::vector<uint8_t> rows;  // height rows of privateRowBytes(width, depth)
};

inline size_t privateRowBytes(uint32_t width, uint16_t bitsPerPixel) {
    return (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
}

// A picture with runs and noise in it, so that both codings get both kinds
// of runs; deterministic in the seed.
PrivateImage privatePicture(uint32_t width, uint32_t height, uint16_t bitsPerPixel,
                            uint32_t seed = 1);

// One row in runs: literal runs of 1..128 bytes, repeat runs of 2..129.
std::vector<uint8_t> runLengthRow(const uint8_t* row, size_t size);

// The whole file: the 32-byte header, then the rows in the given coding.
std::vector<uint8_t> privateFile(const PrivateImage& image, PrivateRows coding);

// A TIFF page whose single strip is `strip`, with the given Compression
// (33001 or 34710) and the image's geometry in its tags.
IfdBuilder& addPrivatePage(TiffBuilder& builder, const PrivateImage& image,
                           const std::vector<uint8_t>& strip, uint16_t compression = 33001);

}  // namespace testkit
