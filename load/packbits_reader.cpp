// The PackBits reader (Compression 32773): decodes one stored row at a time
// and follows the strips (or tiles) by counting the compressed bytes each
// row used, then hands the row to the shared row pipeline.
#include "codec/reverse_bits.h"
#include "host/host_block.h"
#include "load/band_geometry.h"
#include "load/packbits_decoder.h"
#include "load/page_reader.h"
#include "load/row_pipeline.h"

namespace {

// The strips of the page in the order the rows need them. A strip is left
// when its byte count is used up, or earlier at a plane's or a tile's last
// row; compressed bytes are otherwise consumed strictly in file order, so
// spare bytes after a strip's last row are decoded as the next row.
class StripWalk {
public:
    StripWalk(const PageReader& reader, PackBitsInput& input)
        : offsets_(reader.stripOffsets), counts_(reader.stripByteCounts), input_(input) {}

    // Moves to the next strip, if any is left (the arrays end with 0, and
    // no strip lies at offset 0). Without one, decoding goes on where it is.
    void next() {
        if (*offsets_ == 0) return;
        moveInputTo(input_, *offsets_++);
        left_ = *counts_;
        if (*counts_ != 0) ++counts_;
    }

    // Counts the bytes a row took (a row that ran past the strip's end
    // makes the count negative); at a plane's or tile's last row the rest
    // of the strip is dropped. Moves on when the strip is used up.
    void rowDecoded(uint64_t consumed, bool lastRowOfPiece) {
        left_ -= int64_t(consumed);
        if (lastRowOfPiece || left_ <= 0) next();
    }

private:
    const uint32_t* offsets_;
    const uint32_t* counts_;
    PackBitsInput& input_;
    int64_t left_ = 0;
};

Status readBands(const PageReader& reader, const BandGeometry& g, RowPipeline& pipe,
                 PackBitsInput& input) {
    const ImageDescriptor& d = *reader.descriptor;
    StripWalk strips(reader, input);
    strips.next();
    uint8_t* const line = pipe.lineBuffer();
    const uint32_t rowBytes = pipe.storedRowBytes();
    const bool reverseRows = d.fillOrder != 1;
    for (uint64_t band = 0; band < g.bands; ++band) {
        bool planeEnded = false;
        for (uint32_t column = 0; column < g.tilesAcross && !planeEnded; ++column) {
            for (uint32_t r = 0; r < g.rowsPerBand; r += g.rowGroup) {
                const uint64_t consumed = unpackBitsRow(line, rowBytes, input);
                if (reverseRows) reverseBits(line, rowBytes);
                const Status status = pipe.processRow(r, column);
                if (status != FLT_OK) return status;
                if (pipe.finished()) return FLT_OK;
                // Untiled planes end inside a band; a tile ends with the band.
                planeEnded = !g.tiled && pipe.planeEnded();
                const bool tileEnded = g.tiled && uint64_t(r) + g.rowGroup >= g.rowsPerBand;
                strips.rowDecoded(consumed, planeEnded || tileEnded);
                if (planeEnded) break;
            }
        }
        if (g.tiled) {
            const Status status = pipe.deliverBand();
            if (status != FLT_OK) return status;
            if (pipe.finished()) return FLT_OK;
        }
    }
    return FLT_OK;
}

}  // namespace

Status readPackBits(const PageReader& reader) {
    BandGeometry geometry;
    Status status = computeBandGeometry(reader, false, geometry);
    if (status != FLT_OK) return status;
    RowPipeline pipe;
    status = pipe.prepare(reader, geometry);
    if (status != FLT_OK) return status;
    HostBlock<uint8_t> buffer;
    if (!buffer.allocate(kPackBitsBufferSize)) return FLT_ERR_NOMEM;

    const ImageDescriptor& d = *reader.descriptor;
    PackBitsInput input;
    input.handle = reader.handle;
    input.buffer = buffer.get();
    input.reverse = d.fillOrder != 1 && d.isOiG;
    return readBands(reader, geometry, pipe, input);
}
