// The per-row work that every strip reader shares once it holds one stored
// row of a page: byte order of wide samples, 12-bit repacking or the
// dropping of extra samples, clamping of signed samples, the photometric
// conversion to the host's samples, and then either the copy into the band
// of a tiled page or the delivery of the row group through the callback.
//
// A reader owns one RowPipeline per page:
//
//   BandGeometry g;  computeBandGeometry(reader, false, g)
//   RowPipeline pipe;
//   Status s = pipe.prepare(reader, g);          // buffers, checks
//   for each band, for each tile column c, for r = 0, v, 2v, ... < rowsPerBand:
//       fill pipe.lineBuffer() with pipe.storedRowBytes() bytes
//       (undo FillOrder 2 there: the pipeline does not)
//       s = pipe.processRow(r, c);               // FLT_OK or the callback's answer
//       if (s != FLT_OK) return s;
//       if (pipe.finished()) return FLT_OK;      // every row delivered
//       if (pipe.planeEnded()) leave the band    // separated planes only
//   after each band of a tiled page: s = pipe.deliverBand();
//
// Rows are placed plane by plane: for a separated-plane page (the target is
// the plane bitmap) plane k's rows go to target rows k * planeHeight
// onwards, where planeHeight is the target's height / the plane count (the
// host bitmap's height), whatever rows per band or RowsPerStrip say. A
// plane holds ImageLength stored rows; rows of a plane at or beyond
// planeHeight are consumed but not delivered.
//
// Every buffer is allocated once per page through the host, sized in 64
// bits for the largest of the target's width, ImageWidth and TileWidth,
// cleared before first use (rows that are delivered before being filled
// carry zeros), and released with the pipeline.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/host_block.h"
#include "load/band_geometry.h"
#include "load/page_reader.h"

class RowPipeline {
public:
    // processRow options.
    enum : uint32_t {
        ROW_SAMPLES_SWAPPED = 0x1,  // the caller has already put wide samples in host order
    };

    RowPipeline() = default;
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // Allocates the line buffer, the YCbCr output (subsampling other than
    // 2 x 1) and the band buffer (tiled pages), forces clamping for signed
    // YCbCr samples and, when clamping, clears the target's signed flag.
    // FLT_OK, FLT_ERR_IMAGE_TYPE (sizes that cannot be served) or
    // FLT_ERR_NOMEM. The page's layout was checked by checkLoadable. The
    // reader and geometry must outlive the pipeline.
    Status prepare(const PageReader& reader, const BandGeometry& geometry);

    // The buffer a stored row is read into: storedRowBytes() of it hold the
    // row; it holds lineBufferSize() bytes in all. What the previous row
    // left there stays where a short read does not reach.
    uint8_t* lineBuffer() const { return line_.get(); }
    uint32_t lineBufferSize() const { return lineSize_; }
    // Bytes of one stored row of a strip or tile: the driver's row byte
    // count, or for a separated-plane page one row of TileWidth samples of
    // one plane.
    uint32_t storedRowBytes() const { return storedRowBytes_; }

    // Processes the stored row in the line buffer as row group r of the
    // current band, tile column tileColumn (0 for an untiled page), and
    // copies it into the band (tiled) or delivers it (untiled; the current
    // row then advances by the row group). FLT_OK, or the callback's answer
    // when it is not 1.
    Status processRow(uint32_t r, uint32_t tileColumn, uint32_t options = 0);
    // The same for a stored row held elsewhere (a decoder's output, a
    // predictor row): it is copied into the line buffer first, because the
    // conversions need the line buffer's room.
    Status processRow(const uint8_t* storedRow, uint32_t r, uint32_t tileColumn,
                      uint32_t options = 0);

    // Tiled page: delivers the band buffer as the rows of the current band
    // (at most rows per band, never past the plane or the target) and moves
    // to the next band. FLT_OK or the callback's answer.
    Status deliverBand();

    // Untiled page, a row group that is not wanted: the current row
    // advances as if it had been delivered.
    void skipRowGroup();

    // Whether row group r of the current band (tiled: rows current + r ..;
    // untiled: the rows of the current row on) lies wholly outside the
    // reader's clip rows. Always false without a clip. Clip rows count
    // within a plane.
    bool outsideClip(uint32_t r) const;

    // Untiled: every row of the target has been delivered (or skipped).
    bool finished() const { return finished_; }
    // The last processRow, skipRowGroup or deliverBand completed a plane of
    // a separated-plane page (the next plane begins at a new strip).
    bool planeEnded() const { return planeEnded_; }

    // First target row of the next delivery, and its place within the plane.
    int32_t currentRow() const { return int32_t(uint32_t(plane_) * planeHeight_ + rowInPlane_); }
    uint32_t rowInPlane() const { return rowInPlane_; }
    uint32_t plane() const { return plane_; }
    // Whether negative samples are set to zero (the reader's clamp flag,
    // forced on for signed YCbCr pages).
    bool clamps() const { return clamp_; }

private:
    void convert(uint8_t* row, uint32_t options);
    const uint8_t* convertedRows() const;
    void copyIntoBand(uint32_t r, uint32_t tileColumn);
    Status deliverRowGroup();
    void advanceRows(uint32_t rows);

    const PageReader* reader_ = nullptr;
    const BandGeometry* geometry_ = nullptr;
    HostBlock<uint8_t> line_;
    HostBlock<uint8_t> ycbcrOut_;
    HostBlock<uint8_t> band_;
    uint32_t lineSize_ = 0;
    uint32_t storedRowBytes_ = 0;
    uint32_t convertedStride_ = 0;  // distance of the converted rows of a row group
    uint32_t tileRowBytes_ = 0;     // bytes of one converted tile row in the target
    uint32_t targetLine_ = 0;       // target's bytes per line
    int32_t rowPixels_ = 0;         // pixels of a stored row (TileWidth)
    uint32_t rowGroup_ = 1;
    uint32_t planes_ = 1;
    uint32_t planeHeight_ = 0;      // target rows per plane
    uint32_t planeRows_ = 0;        // stored rows per plane (ImageLength) or target height
    uint32_t plane_ = 0;
    uint32_t rowInPlane_ = 0;
    bool clamp_ = false;
    uint32_t swapBytes_ = 0;        // bytes of the samples a big-endian row swaps, or 0
    uint32_t clampBytes_ = 0;       // bytes of the samples clamping looks at (0: each byte)
    bool repack12_ = false;
    bool dropExtra_ = false;
    bool invert_ = false;           // WhiteIsZero gray deeper than 8 bits
    uint32_t keptRowBytes_ = 0;     // bytes of a row once extra samples are dropped
    bool finished_ = false;
    bool planeEnded_ = false;
};
