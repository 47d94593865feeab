// Writing a PNG file with libpng, one row at a time.
#pragma once

#include <cstdint>
#include <string>

#include "png_layout.h"

// Gives row y of the image, header.rowBytes bytes, valid until the next
// call; null stops the write (the source says why in its own words).
class PngRowSource {
public:
    virtual ~PngRowSource() = default;
    virtual const uint8_t* row(uint32_t y) = 0;
};

// Writes the image with rows from `rows`, top to bottom; false with `error`
// set when libpng, the file or the row source fails (a file left half
// written is removed).
bool writePng(const std::string& path, const PngHeader& header, PngRowSource& rows,
              std::string& error);
