// The checks of a save request, in the order the host sees their answers,
// all made before the file is touched, and what they decide: the format
// to write, its colour group, the row coding and the compression.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/save_requests.h"
#include "save/strip_layout.h"

// Which path writes the page.
enum class SavePath {
    General,     // uncompressed, LZW, PackBits, JBIG, with CMYK and YCbCr
    Bilevel,     // Modified Huffman, Group 3 and 4, the Group 4 variant
    Private,     // the private compression, through its sibling
};

struct SaveJob {
    SavePath path = SavePath::General;
    int32_t format = 0;          // after rewriting: FMT_TIF, FMT_TIF_LZW, FMT_TIF_PACKBITS, FMT_TIF_JBIG
    ColourGroup group = ColourGroup::None;
    bool exif = false;           // Exif and GPS sub-directories
    int32_t depth = 0;           // bits per pixel saved
    StripCoding coding = StripCoding::Raw;
    int32_t compression = 1;
    uint32_t rowBytes = 0;       // a stored row (after any conversion)
    uint32_t inputRowBytes = 0;  // a row as getRow delivers it
};

// Checks the request and rewrites its format as the driver runs it (85
// and 93 to 3, 86 and 94 to 17, 88 and 95 to 87, 96 and 97 to 3). FLT_OK,
// or the status the host gets:
//   format 140 without the private sibling: FLT_ERR_NO_PRIVATE_CODEC
//   a format code that is not a TIFF save format: FLT_ERR_PARAMETER
//   a depth outside 1..8, 12, 16, 24, 32, 48, 64, or one the format's
//     colour group refuses: FLT_ERR_BITS_PER_PIXEL
//   no bitmap: FLT_ERR_NO_BITMAP
//   an Exif page whose view perspective exchanges rows and columns:
//     FLT_ERR_PARAMETER
//   a width or height below 1: FLT_ERR_RANGE
//   no file name: FLT_ERR_NO_FILENAME
//   a missing row callback, a comment or extra tag larger than a host
//     size, more extra tags than an IFD holds: FLT_ERR_PARAMETER
//   a row too large for a host block: FLT_ERR_NOMEM
[[nodiscard]] Status checkSaveRequest(SaveRequest& request, SaveJob& job);
