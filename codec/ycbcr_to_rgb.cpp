// YCbCr data units -> 24-bit RGB pixels through the page's lookup tables:
// per pixel a handful of look-ups, additions and clamps, no multiplication
// or division.

#include "codec/colour_conversions.h"
#include "tiff/image_descriptor.h"

namespace {

inline uint8_t clampSample(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The chroma of one data unit, looked up once for all its luma samples.
struct Chroma {
    int32_t red;   // crToRed[Cr]
    int32_t blue;  // cbToBlue[Cb]
};

inline Chroma unitChroma(const YcbcrTables& t, uint8_t cb, uint8_t cr) {
    return {t.crToRed[cr], t.cbToBlue[cb]};
}

// Green comes from the clamped red and blue, which keeps the indexes of its
// tables inside 0..255.
inline void convertPixel(const YcbcrTables& t, uint8_t y, Chroma c, uint8_t* out) {
    const int32_t luma = t.lumaScale[y];
    const uint8_t r = clampSample(luma + c.red);
    const uint8_t b = clampSample(luma + c.blue);
    out[0] = r;
    out[1] = clampSample(t.lumaToGreen[y] - t.redToGreen[r] - t.blueToGreen[b]);
    out[2] = b;
}

inline bool validFactor(int32_t f) {
    return f == 1 || f == 2 || f == 4;
}

inline int64_t unitCount(int32_t width, int32_t h) {
    return (static_cast<int64_t>(h) + width - 1) / h;
}

// The last unit of a row may reach past the row's stride into the start of
// the next output row (width 5 at h = 2: 18 bytes written, stride 16).
// Converting the units from last to first lets the first unit, which owns
// those pixels of the next row, write them last, so what reaches past the
// width never replaces a pixel inside the image.
template <int H, int V>
void convertBlocks(const uint8_t* input, uint8_t* output, int32_t width, const YcbcrTables& t) {
    constexpr int kUnitBytes = H * V + 2;
    const int64_t stride = ycbcrBlockStride(width);
    const int64_t units = unitCount(width, H);
    for (int64_t u = units - 1; u >= 0; --u) {
        const uint8_t* unit = input + u * kUnitBytes;
        const Chroma c = unitChroma(t, unit[H * V], unit[H * V + 1]);
        uint8_t* block = output + u * (H * 3);
        for (int j = 0; j < V; ++j) {
            if (j > 0)
                block += stride;  // only ever onto a row that is written
            for (int i = 0; i < H; ++i)
                convertPixel(t, unit[j * H + i], c, block + i * 3);
        }
    }
}

}  // namespace

void ycbcrPairsToRgb(uint8_t* input, uint8_t* output, int32_t width, const YcbcrTables& tables) {
    if (width < 1)
        return;
    uint8_t* dst = output ? output : input;
    // Last unit first: in place, the 6 bytes of unit k land on input of
    // units k..1.5k, all consumed already; unit 0 reads its 4 bytes before
    // writing over them.
    for (int64_t k = unitCount(width, 2) - 1; k >= 0; --k) {
        const uint8_t* in = input + 4 * k;
        const uint8_t y0 = in[0], y1 = in[1];
        const Chroma c = unitChroma(tables, in[2], in[3]);
        uint8_t* out = dst + 6 * k;
        convertPixel(tables, y0, c, out);
        convertPixel(tables, y1, c, out + 3);
    }
}

void ycbcrPairsToRgb(uint8_t* input, uint8_t* output, const ImageDescriptor& descriptor) {
    ycbcrPairsToRgb(input, output, descriptor.width, descriptor.ycbcrTables);
}

void ycbcrBlocksToRgb(const uint8_t* input, uint8_t* output, int32_t width, int32_t h, int32_t v,
                      const YcbcrTables& tables) {
    if (!output || width < 1 || !validFactor(h) || !validFactor(v))
        return;
    // One instance per factor pair keeps the block loops constant-sized.
    switch (h * 8 + v) {
    case 1 * 8 + 1: convertBlocks<1, 1>(input, output, width, tables); break;
    case 1 * 8 + 2: convertBlocks<1, 2>(input, output, width, tables); break;
    case 1 * 8 + 4: convertBlocks<1, 4>(input, output, width, tables); break;
    case 2 * 8 + 1: convertBlocks<2, 1>(input, output, width, tables); break;
    case 2 * 8 + 2: convertBlocks<2, 2>(input, output, width, tables); break;
    case 2 * 8 + 4: convertBlocks<2, 4>(input, output, width, tables); break;
    case 4 * 8 + 1: convertBlocks<4, 1>(input, output, width, tables); break;
    case 4 * 8 + 2: convertBlocks<4, 2>(input, output, width, tables); break;
    case 4 * 8 + 4: convertBlocks<4, 4>(input, output, width, tables); break;
    default: break;
    }
}

void ycbcrBlocksToRgb(const uint8_t* input, uint8_t* output, const ImageDescriptor& descriptor) {
    ycbcrBlocksToRgb(input, output, descriptor.width, descriptor.ycbcrSubsampleH,
                     descriptor.ycbcrSubsampleV, descriptor.ycbcrTables);
}

int64_t ycbcrPairsOutputSize(int32_t width) {
    return width < 1 ? 0 : 6 * unitCount(width, 2);
}

int64_t ycbcrBlockStride(int32_t width) {
    return width < 1 ? 0 : (static_cast<int64_t>(width) * 3 + 3) & ~static_cast<int64_t>(3);
}

int64_t ycbcrBlocksInputSize(int32_t width, int32_t h, int32_t v) {
    if (width < 1 || !validFactor(h) || !validFactor(v))
        return 0;
    return unitCount(width, h) * (h * v + 2);
}

int64_t ycbcrBlocksOutputSize(int32_t width, int32_t h, int32_t v) {
    if (width < 1 || !validFactor(h) || !validFactor(v))
        return 0;
    return (v - 1) * ycbcrBlockStride(width) + unitCount(width, h) * h * 3;
}

int64_t ycbcrBlocksOutputSize(const ImageDescriptor& descriptor) {
    return ycbcrBlocksOutputSize(descriptor.width, descriptor.ycbcrSubsampleH,
                                 descriptor.ycbcrSubsampleV);
}
