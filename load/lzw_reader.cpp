// The LZW reader (Compression 5): decodes each stored row of a strip or
// tile straight into the row pipeline's line buffer, puts 16-bit samples in
// host order, undoes the horizontal predictor there, and hands the row to
// the pipeline for the rest of the conversions and the delivery.
//
// Strips: a page of several strips reads each strip whole into a buffer of
// the largest strip's size, through a staging buffer that reads the strips
// following it in the file along with it (small strips would otherwise
// cost a seek and a read each); band b, tile column c starts strip
// b * tilesAcross + c (for separated planes, plane k's first band is its
// first strip, k * ceil(ImageLength / RowsPerStrip)). A page of one strip
// is one code stream read through a buffer of at most 61440 bytes, refilled
// as the decoder uses it up, whatever the bands are. A strip number beyond
// the strip count, or a strip whose bytes cannot be read, is an empty
// stream, decoded like any stream that ends early.
//
// FillOrder 2: the compressed bytes are bit-reversed as they are read.
#include <cstring>

#include "codec/reverse_bits.h"
#include "host/host_block.h"
#include "host/byte_range.h"
#include "load/band_geometry.h"
#include "load/lzw_decoder.h"
#include "load/page_reader.h"
#include "load/predictor.h"
#include "load/row_pipeline.h"
#include "load/sample_order.h"
#include "tiff/tiff_codes.h"
#include "load/strip_source.h"

namespace {

constexpr uint32_t kOneStripBuffer = 0xF000;
constexpr uint32_t kSmallestBuffer = 1024;

// 61440 bytes, or the first of its halves the host grants; the sizes tried
// end at 960 bytes.
bool allocateStreamBuffer(HostBlock<uint8_t>& block, uint32_t& size) {
    for (uint32_t tried = kOneStripBuffer;; tried /= 2) {
        if (block.allocate(uint64_t(tried) + kLzwSpareBytes)) {
            size = tried;
            return true;
        }
        if (tried < kSmallestBuffer) return false;
    }
}

// The page's strips and the decoder that reads them.
class LzwStrips {
public:
    LzwStrips(const PageReader& reader, ThreadContext& context)
        : reader_(reader), context_(context) {}
    ~LzwStrips() { lzwReleaseDecoder(state_); }
    LzwStrips(const LzwStrips&) = delete;
    LzwStrips& operator=(const LzwStrips&) = delete;

    // The input buffer and the ThreadContext words. FLT_OK or FLT_ERR_NOMEM.
    Status prepare() {
        const ImageDescriptor& d = *reader_.descriptor;
        single_ = d.stripCount == 1;
        uint32_t size;
        if (single_) {
            if (!allocateStreamBuffer(buffer_, size)) return FLT_ERR_NOMEM;
            context_.bufferSize = size;
            context_.byteCount = size;
            context_.mode = 1;
        } else {
            // Every strip fits whole: no refill ever reads.
            const uint64_t largest = reader_.largestStrip;
            if (!buffer_.allocate(largest + kLzwSpareBytes)) return FLT_ERR_NOMEM;
            context_.bufferSize = uint32_t(largest + 2);
            context_.mode = d.stripCount;
        }
        context_.buffer = buffer_.get();
        range_.attach(reader_.handle, reader_.fileSize);
        if (!single_) {
            const Status staged = range_.stage(stripStagingFor(reader_.fileSize));
            if (staged != FLT_OK) return staged;
        }
        input_.context = &context_;
        input_.source = &range_;
        input_.reversedBits = d.fillOrder != tiff::kMsbFirst;
        input_.endIsFinal = !single_;
        return FLT_OK;
    }

    bool single() const { return single_; }

    // Starts strip `index`: its bytes (a page of one strip: a full buffer
    // from its offset, the rest of the file to follow in refills), then a
    // fresh decoder. FLT_OK, FLT_ERR_NOMEM, or the host's read failure.
    Status start(uint64_t index) {
        const ImageDescriptor& d = *reader_.descriptor;
        uint32_t got = 0;
        input_.unreadBytes = 0;
        if (index < d.stripCount) {
            const uint32_t offset = reader_.stripOffsets[index];
            uint32_t wanted = single_ ? context_.bufferSize : reader_.stripByteCounts[index];
            if (!single_ && wanted > reader_.largestStrip) wanted = reader_.largestStrip;
            if (single_) range_.select(offset, reader_.fileSize);
            else range_.select(offset, offset + wanted, runs_.runEnd(reader_, uint32_t(index)));
            got = range_.take(buffer_.get(), wanted);
            if (range_.failed()) return range_.status();
            if (single_ && got == wanted) input_.unreadBytes = kLzwUnlimited;
        }
        if (input_.reversedBits) reverseBits(buffer_.get(), got);
        input_.bytesInBuffer = got;
        return lzwInitDecoder(input_, &state_);
    }

    // One row; FLT_OK, or the failure of a refill.
    Status decodeRow(uint8_t* row, uint32_t bytes) {
        const Status status = lzwDecodeBytes(input_, row, bytes, *state_);
        return status != FLT_OK ? status : range_.status();
    }

private:
    const PageReader& reader_;
    ThreadContext& context_;
    HostBlock<uint8_t> buffer_;
    ByteRange range_;
    LzwInput input_;
    LzwReaderState* state_ = nullptr;
    AdjacentStrips runs_;
    bool single_ = false;
};

Status readBands(const PageReader& reader, const BandGeometry& g, RowPipeline& pipe,
                 LzwStrips& strips) {
    const ImageDescriptor& d = *reader.descriptor;
    uint8_t* const line = pipe.lineBuffer();
    const uint32_t rowBytes = pipe.storedRowBytes();
    const PredictorLayout predictor = choosePredictor(d, rowBytes);
    // Floating-point planes are in no byte order; the reversal gathers the
    // samples in host order.
    const bool floatingPoint = predictor.unit == PredictorLayout::FloatingPoint;
    const uint32_t swap = floatingPoint ? 0 : swappedSampleBytes(reader);
    HostBlock<uint8_t> gathered;
    if (floatingPoint && !gathered.allocate(rowBytes)) return FLT_ERR_NOMEM;
    // Stored rows of a plane (or of the page) that tiles are decoded for.
    const uint32_t planeRows =
        reader.plan.separated ? uint32_t(d.fullHeight) : uint32_t(reader.target->height);

    Status status = strips.start(0);
    if (status != FLT_OK) return status;
    for (uint64_t band = 0; band < g.bands; ++band) {
        for (uint32_t column = 0; column < g.tilesAcross; ++column) {
            // One strip of an untiled page is one stream for all its bands.
            if ((band != 0 || column != 0) && (g.tiled || !strips.single())) {
                status = strips.start(band * g.tilesAcross + column);
                if (status != FLT_OK) return status;
            }
            uint32_t rows = g.rowsPerBand;
            if (g.tiled) {
                const uint32_t left = planeRows > pipe.rowInPlane() ? planeRows - pipe.rowInPlane() : 0;
                if (left < rows) rows = left;
            }
            for (uint32_t r = 0; r < rows; r += g.rowGroup) {
                status = strips.decodeRow(line, rowBytes);
                if (status != FLT_OK) return status;
                if (floatingPoint) {
                    std::memcpy(gathered.get(), line, rowBytes);  // bytes past the pixels too
                    undoFloatingPointPredictor(predictor, predictor.width, line, gathered.get());
                    status = pipe.processRow(gathered.get(), r, column, RowPipeline::ROW_SAMPLES_SWAPPED);
                } else {
                    samplesToHostOrder(line, rowBytes, swap);
                    undoHorizontalPredictor(predictor, predictor.width, line, line);
                    status = pipe.processRow(r, column, RowPipeline::ROW_SAMPLES_SWAPPED);
                }
                if (status != FLT_OK) return status;
                if (pipe.finished()) return FLT_OK;
                // The next plane begins with the next band's strip.
                if (!g.tiled && pipe.planeEnded()) break;
            }
        }
        if (g.tiled) {
            status = pipe.deliverBand();
            if (status != FLT_OK) return status;
            if (pipe.finished()) return FLT_OK;
        }
    }
    return FLT_OK;
}

}  // namespace

Status readLzw(const PageReader& reader) {
    if (!reader.context) return FLT_ERR_NOMEM;
    BandGeometry geometry;
    Status status = computeBandGeometry(reader, true, geometry);
    if (status != FLT_OK) return status;
    RowPipeline pipe;
    status = pipe.prepare(reader, geometry);
    if (status != FLT_OK) return status;
    LzwStrips strips(reader, *reader.context);
    status = strips.prepare();
    if (status != FLT_OK) return status;
    return readBands(reader, geometry, pipe, strips);
}
