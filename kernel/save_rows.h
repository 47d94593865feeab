// The host's side of saving: the three row callbacks of a save request as
// the kernel supplies them. Exported by name (caller-cleaned); the module
// never imports them: a host puts their addresses into the SaveRequest.
//
// beginRows makes, from the kernel's own memory,
//   - the working bitmap: a descriptor of the page at the save depth (the
//     caller's size, resolution and orientation; at 1 to 8 bits a palette
//     of that depth, see kernel/depth_conversion.h for which one). Its rows
//     are made from the caller's bitmap one at a time, when getRow asks
//     for them, so a save never holds a second copy of the image;
//   - the row buffer: one row of either bitmap, padded to 4 bytes;
//   - the palette block: two words (the number of colours in use, and the
//     working bitmap's palette value), then 256 entries of blue, green,
//     red, 0: the working palette (a gray ramp of 256 above 8 bits).
// It answers 1, or below 1 with nothing made and every pointer null:
// FLT_ERR_NO_BITMAP (no bitmap), FLT_ERR_PARAMETER (a bitmap without
// pixels or a row pointer missing), FLT_ERR_BITS_PER_PIXEL (a depth that
// is not a host depth), FLT_ERR_NOMEM (an allocation failed).
//
// getRow writes row `row` of the caller's bitmap at the save depth into the
// destination, and answers 1; FLT_ERR_RANGE for a row outside the bitmap,
// FLT_ERR_PARAMETER for a working bitmap beginRows did not make for it.
//
// endRows releases what beginRows made and nulls the pointers; it may be
// called after a failed beginRows, and again.
//
// Conversion flags:
//   0x1000 (CONV_BGR): colour rows (24 to 64 bits) come blue, green, red
//     (alpha stays last); without it red, green, blue.
//   0x400 (CONV_SAME_DEPTH) and 0x4000 (CONV_DEEP_GRAY) change nothing in
//     the rows. What is delivered follows from the two bitmaps and the save
//     depth alone: a bitmap already at the save depth is read as stored at
//     every depth (0x400 names only the colour depths, and arrives after
//     beginRows decided), and a gray source is delivered as gray levels
//     with or without 0x4000. The significant bits the module fills in
//     beside 0x4000 (highBit: bits per pixel - 1) count in the save depth,
//     which need not be the samples' own, so scaling by them would turn a
//     16-bit page saved at 8 bits into its low bytes.
//   The pass-through values and the argument 1 are not used.
#pragma once

#include <cstdint>

#include "host/save_requests.h"

extern "C" {

int32_t FLT_CDECL beginRows(HostBitmap* bitmap, HostBitmap** working, int32_t bitsPerPixel,
                            uint32_t* conversionFlags, uint8_t** rowBuffer, int32_t one,
                            uint32_t passThrough1, uint32_t passThrough2, uint8_t** paletteBlock);

int32_t FLT_CDECL getRow(HostBitmap* bitmap, HostBitmap* working, uint8_t* destination,
                         int32_t row, int32_t one, uint32_t conversionFlags,
                         uint32_t passThrough1, uint32_t passThrough2, uint8_t* paletteBlock);

int32_t FLT_CDECL endRows(HostBitmap* bitmap, HostBitmap** working, uint32_t* conversionFlags,
                          uint8_t** rowBuffer, uint8_t** paletteBlock);
}
