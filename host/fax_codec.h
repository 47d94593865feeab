// The fax codec library QXFAX27R: CCITT Group 3 (T.4, one- and
// two-dimensional) and Group 4 (T.6) strips, both ways. The module imports
// its two operations by ordinal on Windows (the number after each
// declaration) and by name elsewhere; the library reads and writes the
// open file itself through the host's file operations.
#pragma once

#include <cstdint>

#include "host/platform.h"
#include "host/requests.h"
#include "host/save_requests.h"

// Fax kinds: word 0 of the parameter block, and what faxEncodeStrips writes.
enum : uint32_t {
    FAX_G3_1D = 0x42,  // T.4 one-dimensional (Modified Huffman with EOL codes)
    FAX_G3_2D = 0x43,  // T.4 two-dimensional (Modified READ)
    FAX_G4 = 0x44,     // T.6 (Modified Modified READ)
};

// Word 7 of the parameter block: one orientation bit (none for
// Orientation 4), plus the polarity and bit-order bits.
enum : uint32_t {
    FAX_ORIENT_TOP_LEFT = 0x1,         // Orientation 1, or none given
    FAX_ORIENT_RIGHT_TOP = 0x10,       // 6
    FAX_ORIENT_LEFT_BOTTOM = 0x20,     // 8
    FAX_ORIENT_BOTTOM_RIGHT = 0x80,    // 3
    FAX_ORIENT_LEFT_TOP = 0x100,       // 5
    FAX_ORIENT_TOP_RIGHT = 0x200,      // 2
    FAX_ORIENT_RIGHT_BOTTOM = 0x400,   // 7
    FAX_NOT_WHITE_IS_ZERO = 0x4,       // PhotometricInterpretation is not 0
    FAX_REVERSED_BITS = 0x8,           // FillOrder 2: first pixel in the low bit
};

// The fax parameter block of a load: eight 32-bit words.
struct FaxParameters {
    uint32_t kind;          // FAX_G3_1D, FAX_G3_2D or FAX_G4
    int32_t width;          // the target bitmap's width
    int32_t height;         // the target bitmap's height
    uint32_t bitsPerPixel;  // of the rows delivered: 1
    int32_t xResolution;    // dots per inch (the request's default when the page gives none)
    int32_t yResolution;
    uint32_t reserved6;     // 0
    uint32_t flags;         // FAX_ORIENT_*, FAX_NOT_WHITE_IS_ZERO, FAX_REVERSED_BITS
};
HOST_OFFSET(FaxParameters, kind, 0);
HOST_OFFSET(FaxParameters, width, 4);
HOST_OFFSET(FaxParameters, height, 8);
HOST_OFFSET(FaxParameters, bitsPerPixel, 12);
HOST_OFFSET(FaxParameters, xResolution, 16);
HOST_OFFSET(FaxParameters, yResolution, 20);
HOST_OFFSET(FaxParameters, reserved6, 24);
HOST_OFFSET(FaxParameters, flags, 28);
HOST_SIZE(FaxParameters, 32);

// The strip information block of a load: five 32-bit words.
struct FaxStripInfo {
    int32_t stripWidth;               // pixels of a strip's rows (TileWidth for tiles)
    int32_t rowsPerStrip;             // rows of a strip (TileLength for tiles)
    const uint32_t* stripOffsets;     // stripCount file offsets
    const uint32_t* stripByteCounts;  // stripCount byte counts
    uint32_t stripCount;
};
HOST_OFFSET(FaxStripInfo, stripWidth, 0);
HOST_OFFSET(FaxStripInfo, rowsPerStrip, 4);
HOST_OFFSET(FaxStripInfo, stripOffsets, 8);
HOST_OFFSET(FaxStripInfo, stripByteCounts, 12);
HOST_OFFSET(FaxStripInfo, stripCount, 16);
HOST_SIZE(FaxStripInfo, 20);

// A strip whose flag byte holds this value carries uncompressed rows.
constexpr uint8_t FAX_STRIP_UNCOMPRESSED = 1;

extern "C" {

// Encodes the bitmap (1 bit per pixel, read with hostGetRows; white and
// black as its palette gives them) as one strip of the given kind at the
// file's current position, and stores the number of bytes written in
// *byteCount. stripCount is 1; the conversion flags and the two
// pass-through values belong to the host's save callbacks and are not
// used; reversedBits 1 writes FillOrder 2; the last two arguments are 0.
// FLT_OK, or a failure status (FLT_ERR_WRITE, FLT_ERR_SEEK, FLT_ERR_NOMEM,
// FLT_ERR_PARAMETER, FLT_ERR_BITS_PER_PIXEL, FLT_ERR_NO_BITMAP).
int32_t FLT_STDCALL faxEncodeStrips(SaveRequest* request, int32_t handle, HostBitmap* bitmap,
                                    int32_t stripCount, uint32_t kind, uint32_t conversionFlags,
                                    uint32_t passThrough1, uint32_t passThrough2,
                                    uint32_t* byteCount, uint32_t reversedBits,
                                    uint32_t reserved10, uint32_t reserved11);  // 201

// Decodes the strips of a page and delivers every row of the target,
// in stored order, one row per call of the callback. rowsPerDelivery is
// 1. stripFlags, when not null, holds one byte per strip
// (FAX_STRIP_UNCOMPRESSED, or anything else for a strip coded with the
// page's kind). FLT_OK when every row was delivered; the callback's answer
// when it was not 1; FLT_ERR_SEEK, FLT_ERR_READ or FLT_ERR_NOMEM; or
// FLT_ERR_PARAMETER, FLT_ERR_BITS_PER_PIXEL or FLT_ERR_IMAGE_TYPE for
// blocks that do not describe a bilevel page the target can take.
int32_t FLT_STDCALL faxDecodeStrips(LoadRequest* request, int32_t handle,
                                    const FaxParameters* parameters, const FaxStripInfo* strips,
                                    void* callbackContext, HostBitmap* target, RowCallback callback,
                                    int32_t rowsPerDelivery, uint32_t callbackUser,
                                    const uint8_t* stripFlags);  // 202
}
