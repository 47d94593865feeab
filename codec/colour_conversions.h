// Row conversions between the photometric interpretations a TIFF page can
// carry and the RGB samples of host bitmaps, plus the RGB -> YCbCr step of
// saving and the repacking that drops unwanted extra samples.
//
// Every operation works on one row (or one palette) in memory, in place
// unless an output is named, and cannot fail: out-of-range results are
// clamped. Nothing allocates, nothing is logged; all state is in the
// arguments, so any number of threads may convert at once.
//
// 16-bit samples are in host order (big-endian rows are swapped before they
// get here) and may sit at any address: the 16-bit forms take byte pointers
// and move samples with memcpy, so rows need no alignment.
#pragma once

#include <cstdint>

#include "codec/ycbcr_tables.h"

struct ImageDescriptor;

// Drops the trailing extraBits of every pixel of bitsPerPixel bits (all
// samples), packing the kept part to the start of the row. Pixels or extra
// samples that are not whole bytes are packed bit by bit; of whole bytes,
// kept widths of 1, 2, 3, 4, 6 or 8 bytes are repacked, while a kept width
// of 5 or 7 (CMYK with alpha at 8 or 16 bits) or outside 1..8 leaves the
// row as it is: the CMYK conversions skip those extra samples themselves.
void dropExtraSamples(uint8_t* row, uint32_t byteCount, int32_t bitsPerPixel, int32_t extraBits);

// CMYK -> RGB in place. Input pixel: C, M, Y, K, then the alpha sample when
// `alpha` is set, then skipSamples samples that are dropped. Output pixel:
// R, G, B, then alpha. The row must hold pixelCount input pixels. A negative
// skip counts as 0.
void cmykToRgb8(uint8_t* row, int32_t pixelCount, bool alpha, int32_t skipSamples);
// The same with unsigned 16-bit samples (skipSamples counts 16-bit samples).
void cmykToRgb16(uint8_t* row, int32_t pixelCount, bool alpha, int32_t skipSamples);

// CIELab -> RGB in place: L* unsigned, a* and b* signed, converted to R, G, B
// in the same three positions of every pixel; `step` is the distance between
// pixels in bytes (8-bit) or in 16-bit samples (16-bit). A step below 3
// would run into the next pixel and leaves the row unchanged.
void labToRgb8(uint8_t* row, int32_t pixelCount, int32_t step);
void labToRgb16(uint8_t* row, int32_t pixelCount, int32_t step);

// CIELab -> RGB over four-byte palette entries: byte 2 holds L* (R after),
// byte 1 a* (G), byte 0 b* (B); byte 3 is left alone.
void labPaletteToRgb(uint8_t* entries, int32_t count);

// Fills descriptor.ycbcrTables from its refBlackWhite and ycbcrCoeff.
// Values the interpreter would not accept fall back to their defaults, so
// the tables never come from a division by zero or an overflowing product:
// a component whose black is not below its white, or whose white exceeds
// 255, takes its default pair (0, 255 for luma, 128, 255 for Cb and Cr);
// coefficients that are not each in 1..999 and summing to 1000 become
// 299, 587, 114.
void buildYcbcrTables(ImageDescriptor& descriptor);

// YCbCr 2x1 data units (Y0, Y1, Cb, Cr) -> two RGB pixels each. The row holds
// (width + 1) / 2 units; an odd width still converts the last unit's second
// pixel. With a null output the conversion runs in place in `input`, which
// must then hold ycbcrPairsOutputSize(width) bytes. The descriptor form reads
// `width` and `ycbcrTables`; tiled readers pass the tile's width explicitly.
void ycbcrPairsToRgb(uint8_t* input, uint8_t* output, const ImageDescriptor& descriptor);
void ycbcrPairsToRgb(uint8_t* input, uint8_t* output, int32_t width, const YcbcrTables& tables);

// YCbCr h x v data units (h·v luma bytes row by row, then Cb, Cr) -> v output
// rows of 24-bit pixels, each row `ycbcrBlockStride(width)` bytes apart. The
// last unit is written whole, up to h - 1 pixels past the width. A null
// output, a width below 1 or a factor other than 1, 2 or 4 does nothing. The
// descriptor form reads `width`, `ycbcrSubsampleH/V` and `ycbcrTables`.
void ycbcrBlocksToRgb(const uint8_t* input, uint8_t* output, const ImageDescriptor& descriptor);
void ycbcrBlocksToRgb(const uint8_t* input, uint8_t* output, int32_t width, int32_t h, int32_t v,
                      const YcbcrTables& tables);

// Buffer sizes for the YCbCr conversions, in 64 bits; 0 for a width below 1
// or a subsampling factor other than 1, 2 or 4.
int64_t ycbcrPairsOutputSize(int32_t width);  // 6 bytes per unit
int64_t ycbcrBlockStride(int32_t width);      // width·3 rounded up to 4 bytes
int64_t ycbcrBlocksInputSize(int32_t width, int32_t h, int32_t v);
// (v - 1)·stride + ceil(width / h)·h·3: what ycbcrBlocksToRgb writes.
int64_t ycbcrBlocksOutputSize(int32_t width, int32_t h, int32_t v);
int64_t ycbcrBlocksOutputSize(const ImageDescriptor& descriptor);

// Host pixels B, G, R -> YCbCr 2x1 data units Y0, Y1, Cb, Cr, in place from
// the start of the row. An odd width ends with a unit Y, 0, Cb, Cr carrying
// the last pixel's own chroma. The row must hold 4·ceil(width / 2) bytes as
// well as its 3·width input bytes (only width 1 needs more: 4 bytes).
void rgbToYcbcrPairs(uint8_t* row, int32_t width);
