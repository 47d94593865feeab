// The pixels of one PNG row, in the layout a PngHeader gives, as 8-bit
// red, green, blue: for what tiffhost draws from loaded pages (the contact
// sheet) through the same conversion that writes them as PNG.
#pragma once

#include <cstdint>

#include "png_layout.h"

// header.width pixels of `pngRow` into 3 x header.width bytes of `rgb`.
// Palette indices beyond the palette are black; alpha is dropped.
void pngRowToRgb(const PngHeader& header, const uint8_t* pngRow, uint8_t* rgb);
