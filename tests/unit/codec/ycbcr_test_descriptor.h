// A descriptor set up as the interpreter leaves a YCbCr page with no
// ReferenceBlackWhite or YCbCrCoefficients entries, for the YCbCr tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/colour_conversions.h"
#include "tiff/image_descriptor.h"

inline ImageDescriptor ycbcrDescriptor(int32_t width, int32_t h = 2, int32_t v = 2,
                                       const uint32_t (&refBlackWhite)[6] = {0, 255, 128, 255, 128, 255},
                                       const int32_t (&coeff)[3] = {299, 587, 114}) {
    ImageDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.width = width;
    d.ycbcrSubsampleH = h;
    d.ycbcrSubsampleV = v;
    std::memcpy(d.refBlackWhite, refBlackWhite, sizeof d.refBlackWhite);
    std::memcpy(d.ycbcrCoeff, coeff, sizeof d.ycbcrCoeff);
    buildYcbcrTables(d);
    return d;
}
