// Predictor 2 (horizontal differencing): every sample of a stored row but
// those of its first pixel holds the difference from the same sample of the
// pixel to its left. Undoing it adds each sample to the already undone
// sample on its left, modulo the sample's range.
//
// The unit of addition comes from the page's samples:
//   - three 5-bit samples (a 16-bit pixel, least significant byte first):
//     the fields of bits 10-14, 5-9 and 0-4 each modulo 32, bit 15 as stored;
//   - 8-bit samples: bytes, a pixel being all samples of one pixel;
//   - 16-, 32- and 64-bit samples (host order): words of that width, likewise;
//   - separated planes: the samples of the row's own plane, one per pixel;
//   - YCbCr data units: each byte of a unit with the same byte of the unit
//     to its left (a data unit takes the place of a pixel);
//   - anything else (1-, 2-, 4-, 12-bit samples, mixed depths): no reversal.
//
// Predictor 3 (floating point) stores a row of samples of B bytes as B
// byte planes, most significant bytes first, the whole row differenced byte
// by byte (each byte from the byte one pixel, all its samples, before it).
// Undoing it adds the bytes up again and gathers each sample from the
// planes, least significant byte first as the host holds samples; the
// file's byte order plays no part.
#pragma once

#include <cstdint>

struct ImageDescriptor;

struct PredictorLayout {
    enum Unit : uint8_t { None, Bytes, Words, Words32, Words64, Fields555, FloatingPoint };
    Unit unit = None;
    uint32_t pixelBytes = 0;  // bytes of one pixel (or data unit)
    uint32_t sampleBytes = 0; // FloatingPoint: bytes of one sample
    uint32_t width = 0;       // pixels (or data units) of a stored row, within its bytes
};

// The layout for rows of `rowBytes` bytes of the page: TileWidth pixels
// (or data units) as far as the row holds them. `None` for a page without
// Predictor 2 or 3, or whose samples the predictor does not fit.
PredictorLayout choosePredictor(const ImageDescriptor& d, uint32_t rowBytes);

// The same for an explicit unit: `samples` units of `unitBits` (8, 16, 32 or 64)
// per pixel, or the 5-5-5 pixel, over `width` pixels of `rowBytes` bytes.
PredictorLayout predictorFor(uint32_t unitBits, uint32_t samples, bool fields555, uint32_t width,
                             uint32_t rowBytes);

// Writes the undone row of `width` pixels (at most layout.width) to output;
// output may be the stored row itself. Bytes beyond those pixels are left
// alone; a width of 0 leaves the output untouched. Not for FloatingPoint.
void undoHorizontalPredictor(const PredictorLayout& layout, uint32_t width, const uint8_t* stored,
                             uint8_t* output);

// FloatingPoint: adds up the stored row in place, then gathers its `width`
// pixels (at most layout.width) into output, which must not overlap it.
void undoFloatingPointPredictor(const PredictorLayout& layout, uint32_t width, uint8_t* stored,
                                uint8_t* output);
