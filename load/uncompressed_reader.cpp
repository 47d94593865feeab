// Compression 1: the stored rows are cut straight from the strips (or
// tiles) and handed to the row pipeline.
#include <cstring>

#include "tiff/tiff_codes.h"
#include "load/band_geometry.h"
#include "load/page_reader.h"
#include "load/row_pipeline.h"
#include "load/strip_source.h"

namespace {

// Whether each band (tile) of the page is one strip of its own, entered at
// its offset: then a strip that ends early leaves its band's last rows
// without data instead of taking the next strip's bytes.
bool bandsAreStrips(const PageReader& reader, const BandGeometry& g) {
    const ImageDescriptor& d = *reader.descriptor;
    if (d.stripCount == 1) return false;
    if (g.tiled) return true;
    return d.rowsPerStrip >= 1 && uint32_t(d.rowsPerStrip) == g.rowsPerBand;
}

// One stored row: what is missing is asked for again while bytes come. A
// short row is not an error: the line buffer keeps what it held past the
// bytes that arrived.
void readStoredRow(StripSource& rows, uint8_t* line, uint32_t n, bool skip, bool newBand,
                   bool anchored) {
    uint32_t got = 0;
    while (got < n) {
        const uint32_t k = rows.read(skip ? nullptr : line + got, n - got, skip, newBand && got == 0, anchored);
        if (k == 0) break;
        got += k;
    }
}

}  // namespace

Status readUncompressed(const PageReader& reader) {
    const ImageDescriptor& d = *reader.descriptor;
    BandGeometry geometry;
    Status status = computeBandGeometry(reader, false, geometry);
    if (status != FLT_OK) return status;
    RowPipeline pipe;
    status = pipe.prepare(reader, geometry);
    if (status != FLT_OK) return status;

    StripSource rows(reader);
    status = rows.prepare();
    if (status != FLT_OK) return status;
    rows.range().reverseBitOrder(d.fillOrder != tiff::kMsbFirst);
    uint8_t* line = pipe.lineBuffer();
    const uint32_t rowBytes = pipe.storedRowBytes();
    const uint32_t v = geometry.rowGroup;
    const bool contiguous = !reader.plan.separated;
    const bool anchored = bandsAreStrips(reader, geometry);
    rows.enter(0);

    for (uint64_t band = 0; band < geometry.bands && !pipe.finished(); ++band) {
        for (uint32_t column = 0; column < geometry.tilesAcross; ++column) {
            if (anchored) rows.enter(band * geometry.tilesAcross + column);
            for (uint32_t r = 0; r < geometry.rowsPerBand; r += v) {
                // Past the clip's last row nothing more of a contiguous page
                // is wanted.
                if (!geometry.tiled && contiguous && reader.clip &&
                    int64_t(pipe.rowInPlane()) >= reader.clipBottom)
                    return FLT_OK;
                const bool outside = pipe.outsideClip(r);
                readStoredRow(rows, line, rowBytes, outside, r == 0, anchored);
                if (rows.status() != FLT_OK) return rows.status();
                if (outside) {
                    if (geometry.tiled) continue;
                    pipe.skipRowGroup();
                } else {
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
