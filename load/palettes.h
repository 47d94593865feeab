// The palette a page is loaded with: 256 entries of blue, green, red, 0.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "tiff/image_descriptor.h"
#include "tiff/tiff_stream.h"

constexpr int32_t kPaletteEntries = 256;
using PaletteTable = uint8_t[kPaletteEntries * 4];

// Bilevel pages: white and black in the order of the photometric (as
// delivered); deeper gray pages: an evenly spaced ramp of
// min(2^bitsPerPixel, 256) levels. `entries` becomes the number of colours.
// FLT_ERR_IMAGE_TYPE for a depth below 1.
[[nodiscard]] Status loadGrayRamp(int32_t photometric, int32_t bitsPerPixel, PaletteTable& palette,
                                  int32_t& entries);

// The page's ColorMap, at most 256 entries of it (a longer map is cut).
// Counting maps (0, 1, 2, ...) become a gray ramp; 16-bit maps are taken by
// their high bytes, 8-bit ones by their low bytes; CIELab maps converted.
// `entries` becomes the number of colours taken. FLT_ERR_NOMEM, or
// FLT_ERR_SEEK / FLT_ERR_READ when the host fails to deliver the map.
[[nodiscard]] Status loadColorMap(const TiffStream& stream, const ImageDescriptor& d,
                                  PaletteTable& palette, int32_t& entries);

// The fixed 16 colours of 4-bit CMYK pages: index bits C, M, Y, K.
constexpr int32_t kCmykPaletteEntries = 16;
void loadCmykPalette(PaletteTable& palette);
