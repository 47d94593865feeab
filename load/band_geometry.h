// How a page's strips or tiles map onto the target bitmap's rows: bands of
// rows, tile columns across a band, and the row group that one stored row
// of YCbCr data units covers.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "load/page_reader.h"

struct BandGeometry {
    uint32_t rowsPerBand;   // 1..ImageLength, never past the target's height
    bool tiled;             // tileWidth differs from the target's width
    uint32_t tilesAcross;   // tile columns per band (1 when not tiled)
    uint64_t bands;         // bands of the whole page, all planes included
    uint32_t rowGroup;      // image rows per stored row: v for YCbCr, else 1
    uint32_t tileRowBytes;  // bytes of one converted tile row
};

// Works out the geometry, or FLT_ERR_IMAGE_TYPE for a zero tile size or
// sizes that cannot be served.
// `tilesKeepLength`: tiled pages take TileLength as rows per band as it is.
Status computeBandGeometry(const PageReader& reader, bool tilesKeepLength, BandGeometry& out);

// The flags word of a
// delivery of `rowCount` rows at `firstRow` when `reachesEnd` says that it
// includes the target's last row.
inline uint32_t deliveryFlags(int32_t firstRow, bool reachesEnd) {
    return ROW_ALWAYS | (firstRow == 0 ? uint32_t(ROW_FIRST) : 0u) | (reachesEnd ? uint32_t(ROW_LAST) : 0u);
}

// Hands rows to the reader's callback with the flags of their position:
// ROW_LAST when firstRow + span reaches the target's height.
inline Status deliverRows(const PageReader& reader, const uint8_t* rows, int32_t firstRow,
                          int32_t rowCount, int64_t span) {
    const bool last = int64_t(firstRow) + span >= reader.target->height;
    return reader.callback(reader.callbackContext, reader.target, rows,
                           deliveryFlags(firstRow, last), firstRow, rowCount, reader.callbackUser);
}
