// Compression 1: the stored rows are cut straight from the strips (or
// tiles) and handed to the row pipeline.
#include "codec/reverse_bits.h"
#include "host/host_kernel.h"
#include "host/host_file.h"
#include "load/band_geometry.h"
#include "load/page_reader.h"
#include "load/row_pipeline.h"
#include "load/strip_source.h"

namespace {

// Where the stored rows come from: a page of one strip is read straight
// through from its offset, whatever its byte count says; a page of several
// strips through the strip source.
class StoredRows {
public:
    explicit StoredRows(const PageReader& reader)
        : handle_(reader.handle),
          source_(reader.stripOffsets, reader.stripByteCounts),
          single_(reader.stripOffsets[0] != 0 && reader.stripOffsets[1] == 0) {
        if (single_) seekTo(handle_, reader.stripOffsets[0]);
    }

    // Reads (or, when `skip`, passes over) one stored row of n bytes into
    // row, asking again for what is missing while bytes keep coming. A short
    // row is not an error: the buffer keeps what it held.
    void read(uint8_t* row, uint32_t n, bool skip, bool newBand) {
        if (single_ && skip) {
            hostSeek(handle_, static_cast<int32_t>(n), HOST_SEEK_CUR);
            return;
        }
        uint32_t got = 0;
        while (got < n) {
            const uint32_t want = n - got;
            const uint32_t k = single_ ? hostRead(handle_, row + got, want)
                                       : readStripChunk(handle_, source_, want, row + got, skip, newBand);
            if (k == 0 || k > want) break;
            got += k;
        }
    }

    // The next read begins at a strip (tile) of its own.
    void leaveStrip() { source_.remaining = 0; }

private:
    int32_t handle_;
    StripSource source_;
    bool single_;
};

}  // namespace

Status readUncompressed(const PageReader& reader) {
    const ImageDescriptor& d = *reader.descriptor;
    if (d.photometric == 6 && d.totalBits != 24) return FLT_ERR_IMAGE_TYPE;
    BandGeometry geometry;
    Status status = computeBandGeometry(reader, false, geometry);
    if (status != FLT_OK) return status;
    RowPipeline pipe;
    status = pipe.prepare(reader, geometry);
    if (status != FLT_OK) return status;

    StoredRows rows(reader);
    uint8_t* line = pipe.lineBuffer();
    const uint32_t rowBytes = pipe.storedRowBytes();
    const uint32_t v = geometry.rowGroup;
    const bool reverse = d.fillOrder != 1;
    const bool contiguous = d.planarConfig != 2;

    for (uint64_t band = 0; band < geometry.bands && !pipe.finished(); ++band) {
        for (uint32_t column = 0; column < geometry.tilesAcross; ++column) {
            // Each tile starts at its own offset, however many of its rows
            // the band takes.
            if (geometry.tiled) rows.leaveStrip();
            for (uint32_t r = 0; r < geometry.rowsPerBand; r += v) {
                // Past the clip's last row nothing more of a contiguous page
                // is wanted.
                if (!geometry.tiled && contiguous && reader.clip &&
                    int64_t(pipe.rowInPlane()) >= reader.clipBottom)
                    return FLT_OK;
                const bool outside = pipe.outsideClip(r);
                rows.read(line, rowBytes, outside, r == 0);
                if (outside) {
                    if (geometry.tiled) continue;
                    pipe.skipRowGroup();
                } else {
                    if (reverse) reverseBits(line, rowBytes);
                    status = pipe.processRow(r, column);
                    if (status != FLT_OK) return status;
                    if (geometry.tiled) continue;
                }
                if (pipe.finished()) return FLT_OK;
                if (pipe.planeEnded()) {
                    rows.leaveStrip();
                    break;
                }
            }
        }
        if (geometry.tiled) {
            status = pipe.deliverBand();
            if (status != FLT_OK) return status;
            if (pipe.planeEnded()) rows.leaveStrip();
        }
    }
    return FLT_OK;
}
