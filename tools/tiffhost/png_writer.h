// Writing a laid-out PNG image to a file with libpng.
#pragma once

#include <string>

#include "png_layout.h"

// Writes the image; false with `error` set when libpng or the file fails
// (a file left half written is removed).
bool writePng(const std::string& path, const PngImage& image, std::string& error);
