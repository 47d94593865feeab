// Reading a PNG file with libpng into rows in a host bitmap's layout, at
// the PNG's natural depth: gray of 1, 2, 4, 8 or 16 bits, palette indices
// of their depth, RGB as 24 or 48 bits, RGBA as 32 or 64 bits, gray with
// alpha as 32 or 64 bits (the gray level in red, green and blue). Packed
// pixels most significant bit first, 16-bit samples little-endian, colour
// in red, green, blue (alpha) order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    bool gray = false;             // gray levels, not palette indices or colour
    std::vector<uint8_t> palette;  // red, green, blue per entry (palette images)
    size_t rowBytes = 0;
    std::vector<uint8_t> rows;     // height rows of rowBytes
    int32_t xDpi = 0;              // 0: the PNG gives no physical size
    int32_t yDpi = 0;
};

// False with `error` set when the file is not a PNG libpng can read.
bool readPng(const std::string& path, PngPicture& picture, std::string& error);
