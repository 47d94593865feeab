// The PackBits reader (Compression 32773): decodes one stored row at a time
// and follows the strips (or tiles) by counting the compressed bytes each
// row used, then hands the row to the shared row pipeline.
#include "codec/reverse_bits.h"
#include "host/byte_range.h"
#include "host/sizes.h"
#include "load/band_geometry.h"
#include "load/packbits_decoder.h"
#include "load/page_reader.h"
#include "load/row_pipeline.h"
#include "load/strip_source.h"
#include "tiff/tiff_codes.h"

namespace {

// The strips of the page in the order the rows need them. A strip is left
// when its byte count is used up, or earlier at a plane's or a tile's last
// row; compressed bytes are otherwise consumed strictly in file order, so
// spare bytes after a strip's last row are decoded as the next row, and a
// row that runs past its strip's count reads on into the bytes that follow
// (as far as the file goes). Reads run ahead over the strips that follow
// in the file, which are then served from the bytes already staged.
class StripWalk {
public:
    StripWalk(const PageReader& reader, ByteRange& input, uint32_t rowsPerStrip)
        : reader_(reader), input_(input), rowsPerStrip_(rowsPerStrip) {}

    // Moves to the next strip, if any is left. Without one, decoding goes
    // on where it is. A strip of no bytes holds its rows without data.
    void next() {
        if (index_ >= reader_.descriptor->stripCount) return;
        const uint32_t offset = reader_.stripOffsets[index_];
        left_ = reader_.stripByteCounts[index_];
        ++index_;
        emptyRows_ = left_ == 0 ? rowsPerStrip_ : 0;
        if (emptyRows_ != 0) input_.select(offset, offset);
        else input_.select(offset, reader_.fileSize, runs_.runEnd(reader_, index_ - 1));
    }

    // Counts the bytes a row took (a row that ran past the strip's end
    // makes the count negative); at a plane's or tile's last row the rest
    // of the strip is dropped. Moves on when the strip is used up.
    void rowDecoded(uint64_t consumed, bool lastRowOfPiece) {
        if (emptyRows_ != 0 && --emptyRows_ != 0 && !lastRowOfPiece) return;
        left_ -= int64_t(consumed);
        if (lastRowOfPiece || left_ <= 0) next();
    }

private:
    const PageReader& reader_;
    ByteRange& input_;
    const uint32_t rowsPerStrip_;  // stored rows of one strip (or tile)
    uint32_t index_ = 0;           // the strip the next move enters
    int64_t left_ = 0;
    uint32_t emptyRows_ = 0;       // rows still to come of a strip of no bytes
    AdjacentStrips runs_;
};

Status readBands(const PageReader& reader, const BandGeometry& g, RowPipeline& pipe,
                 ByteRange& input) {
    const ImageDescriptor& d = *reader.descriptor;
    StripWalk strips(reader, input, uint32_t(ceilDiv(g.rowsPerBand, g.rowGroup)));
    strips.next();
    uint8_t* const line = pipe.lineBuffer();
    const uint32_t rowBytes = pipe.storedRowBytes();
    // FillOrder 2 reverses the compressed bytes as they arrive; files of
    // "Oi/G" have their decoded rows reversed as well.
    const bool reverseRows = d.fillOrder != tiff::kMsbFirst && d.isOiG;
    for (uint64_t band = 0; band < g.bands; ++band) {
        bool planeEnded = false;
        for (uint32_t column = 0; column < g.tilesAcross && !planeEnded; ++column) {
            for (uint32_t r = 0; r < g.rowsPerBand; r += g.rowGroup) {
                const uint64_t consumed = unpackBitsRow(line, rowBytes, input);
                if (input.failed()) return input.status();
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
    ByteRange input;
    input.attach(reader.handle, reader.fileSize);
    status = input.stage(stripStagingFor(reader.fileSize));
    if (status != FLT_OK) return status;
    input.reverseBitOrder(reader.descriptor->fillOrder != tiff::kMsbFirst);
    return readBands(reader, geometry, pipe, input);
}
