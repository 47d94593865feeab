// Compression 1: the stored rows are cut straight from the strips (or
// tiles) and handed to the row pipeline.
#include <cstring>

#include "codec/reverse_bits.h"
#include "host/host_block.h"
#include "host/host_file.h"
#include "host/host_kernel.h"
#include "load/band_geometry.h"
#include "load/page_reader.h"
#include "load/row_pipeline.h"
#include "load/strip_source.h"

namespace {

constexpr uint32_t kTileStaging = 0x10000;  // bytes of tile rows read at once

uint32_t smaller(uint64_t a, uint64_t b) { return uint32_t(a < b ? a : b); }

// Where the stored rows come from. A page of one strip is read straight
// through from its offset, whatever its byte count says; a page of several
// strips through the strip source, one row per request. The rows of a tile
// are short and many, so they are read through a staging buffer, several
// rows at a time but never past the rows that the band takes of the tile;
// each tile is entered at its own offset.
class StoredRows {
public:
    explicit StoredRows(const PageReader& reader)
        : reader_(reader),
          source_(reader.stripOffsets, reader.stripByteCounts),
          single_(reader.stripOffsets[0] != 0 && reader.stripOffsets[1] == 0) {
        if (single_) seekTo(reader.handle, reader.stripOffsets[0]);
    }

    // Tiled pages of several tiles: the staging buffer, for bands that take
    // storedRows rows of rowBytes from each tile.
    bool stageTiles(uint32_t rowBytes, uint32_t storedRows) {
        if (single_) return true;
        const uint64_t rows = kTileStaging / rowBytes;
        const uint64_t size = uint64_t(rowBytes) * (rows < 1 ? 1 : rows < storedRows ? rows : storedRows);
        if (!staging_.allocate(size)) return false;
        capacity_ = uint32_t(size);
        bandBytes_ = uint64_t(rowBytes) * storedRows;
        return true;
    }

    // Tile `index` (counted over the whole page) begins; an index past the
    // tiles leaves no data.
    void startTile(uint64_t index) {
        if (!staging_) return;
        const uint64_t n = reader_.descriptor->stripCount;
        const uint64_t at = index < n ? index : n;
        source_.offsetCursor = reader_.stripOffsets + at;
        source_.countCursor = reader_.stripByteCounts + at;
        source_.remaining = 0;
        staged_ = taken_ = 0;
        bandLeft_ = bandBytes_;
    }

    // Reads (or, when `skip`, passes over) one stored row of n bytes into
    // row. A short row is not an error: the buffer keeps what it held past
    // the bytes that arrived.
    void read(uint8_t* row, uint32_t n, bool skip, bool newBand) {
        if (staging_) {
            readStaged(row, n, skip);
        } else if (single_ && skip) {
            hostSeek(reader_.handle, static_cast<int32_t>(n), HOST_SEEK_CUR);
        } else {
            fetch(row, n, skip, newBand);
        }
    }

    // The next read begins at a strip of its own.
    void leaveStrip() { source_.remaining = 0; }

private:
    // Asks for n bytes, and again for what is missing while bytes come.
    uint32_t fetch(uint8_t* to, uint32_t n, bool skip, bool newBand) {
        uint32_t got = 0;
        while (got < n) {
            const uint32_t want = n - got;
            uint8_t* at = to ? to + got : nullptr;  // skipping reads into nothing
            const uint32_t k = single_ ? hostRead(reader_.handle, at, want)
                                       : readStripChunk(reader_.handle, source_, want, at, skip, newBand);
            if (k == 0 || k > want) break;
            got += k;
        }
        return got;
    }

    void readStaged(uint8_t* row, uint32_t n, bool skip) {
        uint32_t done = 0;
        while (done < n) {
            if (taken_ == staged_) {
                // Rows that are skipped and not staged are passed over.
                if (skip) {
                    const uint32_t k = smaller(n - done, bandLeft_);
                    fetch(nullptr, k, true, false);
                    bandLeft_ -= k;
                    return;
                }
                const uint32_t want = smaller(capacity_, bandLeft_);
                if (want == 0) return;
                staged_ = fetch(staging_.get(), want, false, false);
                taken_ = 0;
                bandLeft_ -= want;
                if (staged_ == 0) return;
            }
            const uint32_t k = smaller(n - done, staged_ - taken_);
            if (!skip) std::memcpy(row + done, staging_.get() + taken_, k);
            taken_ += k;
            done += k;
        }
    }

    const PageReader& reader_;
    StripSource source_;
    bool single_;
    HostBlock<uint8_t> staging_;
    uint32_t capacity_ = 0;
    uint32_t staged_ = 0;   // bytes in the staging buffer
    uint32_t taken_ = 0;    // of which served
    uint64_t bandBytes_ = 0;
    uint64_t bandLeft_ = 0;  // bytes of the tile's band not yet fetched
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
    if (geometry.tiled && !rows.stageTiles(rowBytes, (geometry.rowsPerBand + v - 1) / v))
        return FLT_ERR_NOMEM;

    for (uint64_t band = 0; band < geometry.bands && !pipe.finished(); ++band) {
        for (uint32_t column = 0; column < geometry.tilesAcross; ++column) {
            if (geometry.tiled) rows.startTile(band * geometry.tilesAcross + column);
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
        }
    }
    return FLT_OK;
}
