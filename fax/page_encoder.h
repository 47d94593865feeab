// Encoding a 1-bit host bitmap as one strip: its rows read one at a time
// with hostGetRows (bottom-up for a bitmap whose rows are stored so, view
// perspective 2), white and black as its palette gives them, coded with
// the fax kind and written at the file's current position.
//
// Memory is a few rows' worth: one row, two element lists and an output
// buffer.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/records.h"

namespace fax {

// What the entry point has checked.
struct FaxEncoding {
    int32_t handle;
    HostBitmap* bitmap;  // 1 bit per pixel, at least one row and column
    uint32_t kind;       // FAX_G3_1D, FAX_G3_2D or FAX_G4
    bool reversedBits;   // FillOrder 2
};

// FLT_OK with the strip's byte count in `written`; FLT_ERR_NOMEM,
// FLT_ERR_WRITE, or FLT_ERR_NO_BITMAP when the bitmap gives no rows.
Status encodePage(const FaxEncoding& job, uint32_t& written);

}  // namespace fax
