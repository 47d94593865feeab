// Building one page's YCbCr lookup tables. With them a pixel costs a few
// look-ups and additions:
//   R = Y' + crToRed[Cr], B = Y' + cbToBlue[Cb], Y' = lumaScale[Y],
//   G = lumaToGreen[Y] - redToGreen[R] - blueToGreen[B],
// the TIFF relations B = Y + Cb·(2 - 2·LumaBlue), R = Y + Cr·(2 - 2·LumaRed)
// and G = (Y - LumaBlue·B - LumaRed·R) / LumaGreen in thousandths.

#include "codec/colour_conversions.h"
#include "tiff/image_descriptor.h"

namespace {

struct Range {
    int32_t black;
    int32_t white;
};

// A black/white pair as the interpreter accepts it (black below white, white
// at most 255), else the default: the divisions below never see 0 and the
// products stay far inside 32 bits.
Range pickRange(uint32_t black, uint32_t white, Range fallback) {
    if (black < white && white <= 255)
        return {static_cast<int32_t>(black), static_cast<int32_t>(white)};
    return fallback;
}

struct Weights {
    int32_t red;
    int32_t green;
    int32_t blue;
};

Weights pickWeights(const int32_t coeff[3]) {
    for (int k = 0; k < 3; ++k) {
        if (coeff[k] < 1 || coeff[k] > 999)
            return {299, 587, 114};
    }
    if (coeff[0] + coeff[1] + coeff[2] != 1000)
        return {299, 587, 114};
    return {coeff[0], coeff[1], coeff[2]};
}

}  // namespace

void buildYcbcrTables(ImageDescriptor& descriptor) {
    const uint32_t* ref = descriptor.refBlackWhite;
    const Range luma = pickRange(ref[0], ref[1], {0, 255});
    const Range cb = pickRange(ref[2], ref[3], {128, 255});
    const Range cr = pickRange(ref[4], ref[5], {128, 255});
    const Weights w = pickWeights(descriptor.ycbcrCoeff);
    const int32_t sum = w.red + w.green + w.blue;

    // Products before divisions, in this order: the stored pixels of other
    // readers depend on where the truncations fall.
    YcbcrTables& t = descriptor.ycbcrTables;
    for (int32_t i = 0; i < 256; ++i) {
        t.lumaScale[i] = (i - luma.black) * 255 / (luma.white - luma.black);
        t.cbToBlue[i] = ((i - cb.black) * 127 / (cb.white - cb.black)) * (w.red + w.green) * 2 / sum;
        t.crToRed[i] = ((i - cr.black) * 127 / (cr.white - cr.black)) * (w.green + w.blue) * 2 / sum;
        t.lumaToGreen[i] = t.lumaScale[i] * sum / w.green;
        t.blueToGreen[i] = w.blue * i / w.green;
        t.redToGreen[i] = w.red * i / w.green;
    }
}
