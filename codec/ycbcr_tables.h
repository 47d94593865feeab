// The six lookup tables that turn one page's YCbCr codes into RGB, built
// once per page from its ReferenceBlackWhite and luma coefficients.
#pragma once

#include <cstdint>

struct YcbcrTables {
    int32_t lumaScale[256];
    int32_t cbToBlue[256];
    int32_t crToRed[256];
    int32_t lumaToGreen[256];
    int32_t blueToGreen[256];
    int32_t redToGreen[256];
};
