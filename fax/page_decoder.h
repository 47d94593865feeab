// Decoding a page: its strips (or tiles), plane after plane, into rows of
// the target bitmap, each row delivered through the row callback as soon
// as it is complete, in stored order, with the flags of the load's row
// contract. Every row of the target is delivered; rows that no strip
// holds, or that a strip's data does not reach, are white.
//
// Memory is a few rows' worth, whatever the page's height: one input
// buffer, two element lists and a row (a band of rows for a page whose
// tiles lie side by side).
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/requests.h"

namespace fax {

// What the entry point has checked and worked out from the load's blocks.
struct FaxPage {
    int32_t handle;
    uint32_t kind;             // FAX_G3_1D, FAX_G3_2D or FAX_G4
    bool reversedBits;         // FillOrder 2
    HostBitmap* target;        // 1 bit per pixel; rows of at least its packed width
    int32_t stripWidth;        // 1 or more
    uint32_t rowsPerStrip;     // 1..planeHeight
    uint32_t planes;           // 1, or the planes of a separated-plane page
    uint32_t planeHeight;      // target height / planes
    const uint32_t* stripOffsets;
    const uint32_t* stripByteCounts;
    uint32_t stripCount;
    const uint8_t* stripFlags;  // one byte per strip, or null
    RowCallback callback;
    void* callbackContext;
    uint32_t callbackUser;
};

Status decodePage(const FaxPage& page);

}  // namespace fax
