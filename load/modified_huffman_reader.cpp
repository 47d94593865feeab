// The reader of Modified Huffman pages (Compression 2): strips or tiles of
// bilevel rows, fed to the Modified Huffman decoder. A page of one strip is
// streamed through a buffer of fixed size that the decoder refills from
// the file itself, so that a page of any height is decoded in little
// memory.
#include <cstring>

#include "codec/modified_huffman.h"
#include "host/byte_range.h"
#include "host/host_block.h"
#include "load/band_geometry.h"
#include "load/page_reader.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr uint32_t kStreamBufferSize = 0x7C00;
constexpr uint32_t kSmallestStreamBuffer = 1024;
constexpr uint32_t kOutputSlack = 8;
constexpr uint32_t kStreamingMode = 1;

// The first size that can be allocated among kStreamBufferSize and its
// halves, down to the last one above kSmallestStreamBuffer.
bool allocateStreamBuffer(HostBlock<uint8_t>& buffer, uint32_t& size) {
    for (size = kStreamBufferSize;; size /= 2) {
        if (buffer.allocate(size)) return true;
        if (size < kSmallestStreamBuffer) return false;
    }
}

class ModifiedHuffmanReader {
public:
    explicit ModifiedHuffmanReader(const PageReader& reader)
        : reader_(reader), d_(*reader.descriptor), context_(*reader.context) {
        source_.attach(reader.handle, reader.fileSize);
    }
    ~ModifiedHuffmanReader() { mhDecoderRelease(decoder_); }

    Status run();

private:
    Status prepare();
    Status decodeBand(bool& finished);
    Status deliverDecoded(int32_t rows, uint32_t bandRow, uint32_t tileColumn, bool& finished);
    void loadNextStrip();

    const PageReader& reader_;
    ImageDescriptor& d_;
    ThreadContext& context_;
    ByteRange source_;
    uint32_t nextStrip_ = 0;
    BandGeometry geometry_ = {};
    MhDecoder decoder_ = {};
    HostBlock<uint8_t> input_;
    HostBlock<uint8_t> output_;
    HostBlock<uint8_t> band_;
    uint32_t bandBytesPerLine_ = 0;
    uint32_t rowsPerStrip_ = 1;   // rows of one strip, in 1..ImageLength
    bool streaming_ = false;
    bool reversed_ = false;       // FillOrder 2: bytes carry their first pixel low
    int32_t currentRow_ = 0;
};

Status ModifiedHuffmanReader::prepare() {
    Status status = computeBandGeometry(reader_, true, geometry_);
    if (status != FLT_OK) return status;
    const HostBitmap& target = *reader_.target;
    bandBytesPerLine_ = static_cast<uint32_t>(target.bytesPerLine);
    if (geometry_.tiled) {
        if (!band_.allocate(uint64_t(geometry_.rowsPerBand) * bandBytesPerLine_)) return FLT_ERR_NOMEM;
        std::memset(band_.get(), 0, size_t(geometry_.rowsPerBand) * bandBytesPerLine_);
    }
    reversed_ = d_.fillOrder != tiff::kMsbFirst;
    source_.reverseBitOrder(reversed_);
    streaming_ = d_.stripCount == 1;
    const uint32_t imageLength = static_cast<uint32_t>(d_.fullHeight);
    rowsPerStrip_ = d_.rowsPerStrip < 1 ? imageLength
                    : uint32_t(d_.rowsPerStrip) > imageLength ? imageLength
                                                              : uint32_t(d_.rowsPerStrip);
    if (streaming_) {
        rowsPerStrip_ = 1;
        uint32_t size = 0;
        if (!allocateStreamBuffer(input_, size)) return FLT_ERR_NOMEM;
        context_.buffer = input_.get();
        context_.bufferSize = size;
        context_.byteCount = size;
        context_.mode = kStreamingMode;
        decoder_.source = &source_;
    } else {
        if (!input_.allocate(uint64_t(reader_.largestStrip) + 4)) return FLT_ERR_NOMEM;
        context_.mode = d_.stripCount;
    }
    // Every row handed to the host lies in a buffer of at least its line's
    // bytes: the last row of the block is followed by a line's room.
    const uint64_t lineRoom = uint64_t(target.bytesPerLine > 0 ? target.bytesPerLine : 0);
    const uint64_t outputBytes = uint64_t(reader_.rowBytes) * (rowsPerStrip_ - 1) +
                                 (lineRoom > reader_.rowBytes ? lineRoom : reader_.rowBytes) +
                                 kOutputSlack;
    if (!output_.allocate(outputBytes)) return FLT_ERR_NOMEM;
    std::memset(output_.get(), 0, size_t(outputBytes));
    decoder_.outRows = output_.get();
    decoder_.input = input_.get();
    decoder_.rowBytes = reader_.rowBytes;
    decoder_.rowWidth = static_cast<uint32_t>(d_.tileWidth);
    return mhDecoderInit(decoder_) == FLT_OK ? FLT_OK : FLT_ERR_NOMEM;
}

// The next strip whole into the input buffer; a strip past the count, or
// of no bytes, decodes as no data. The strips keep their order whatever
// their sizes.
void ModifiedHuffmanReader::loadNextStrip() {
    uint32_t got = 0;
    if (nextStrip_ < d_.stripCount) {
        const uint32_t offset = reader_.stripOffsets[nextStrip_];
        const uint32_t count = reader_.stripByteCounts[nextStrip_];
        source_.select(offset, offset + count);
        got = source_.take(input_.get(), count);
        ++nextStrip_;
    }
    context_.byteCount = got;
    decoder_.input = input_.get();
}

Status ModifiedHuffmanReader::deliverDecoded(int32_t rows, uint32_t bandRow, uint32_t tileColumn,
                                             bool& finished) {
    const HostBitmap& target = *reader_.target;
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* row = output_.get() + size_t(i) * reader_.rowBytes;
        if (!geometry_.tiled) {
            const Status answer = deliverRows(reader_, row, currentRow_, 1, 1);
            if (answer != 1) return answer;
            if (++currentRow_ >= target.height) {
                finished = true;
                return FLT_OK;
            }
            continue;
        }
        if (bandRow + i >= geometry_.rowsPerBand) break;
        // The tile's row, never past the end of the band's row.
        const uint64_t column = uint64_t(tileColumn) * reader_.rowBytes;
        if (column >= bandBytesPerLine_) break;
        const uint64_t room = bandBytesPerLine_ - column;
        const size_t bytes = size_t(reader_.rowBytes < room ? reader_.rowBytes : room);
        std::memcpy(band_.get() + size_t(bandRow + i) * bandBytesPerLine_ + column, row, bytes);
    }
    return FLT_OK;
}

Status ModifiedHuffmanReader::decodeBand(bool& finished) {
    const HostBitmap& target = *reader_.target;
    const int32_t bandBase = currentRow_;
    // The last band of a tiled page may hold fewer rows than its tiles: a
    // tile whose rows are all delivered ends its column, so that the next
    // tile is not taken for the rest of this one.
    const int64_t rowsLeft = int64_t(target.height) - bandBase;
    const uint32_t bandRows = rowsLeft < geometry_.rowsPerBand ? uint32_t(rowsLeft > 0 ? rowsLeft : 0)
                                                               : geometry_.rowsPerBand;
    for (uint32_t column = 0; column < geometry_.tilesAcross; ++column) {
        for (uint32_t r = 0; r < bandRows;) {
            if (!streaming_) loadNextStrip();
            const int64_t left = int64_t(target.height) - currentRow_;
            const uint32_t wanted = left < rowsPerStrip_ ? uint32_t(left > 0 ? left : 0) : rowsPerStrip_;
            const int32_t rows = wanted ? mhDecodeRows(decoder_, wanted, context_) : 0;
            if (source_.failed()) return source_.status();
            const uint32_t decoded = rows > 0 ? uint32_t(rows) : 0;
            if (decoded > 0) {
                const Status answer = deliverDecoded(rows, r, column, finished);
                if (answer != FLT_OK || finished) return answer;
            }
            // The rows of a strip that did not decode are given up, so that
            // the next strip delivers its own rows; a stream that goes on
            // continues with the row after the last one decoded.
            const uint32_t taken = streaming_ && decoded > 0 ? decoded : rowsPerStrip_;
            if (!geometry_.tiled && taken > decoded) {
                currentRow_ += int32_t(taken - decoded);
                if (currentRow_ >= target.height) {
                    finished = true;
                    return FLT_OK;
                }
            }
            r += taken;
        }
    }
    if (!geometry_.tiled) return FLT_OK;
    const int64_t left = int64_t(target.height) - bandBase;
    const int32_t rows = int32_t(left < geometry_.rowsPerBand ? left : geometry_.rowsPerBand);
    if (rows > 0) {
        const Status answer = deliverRows(reader_, band_.get(), currentRow_, rows, geometry_.rowsPerBand);
        if (answer != 1) return answer;
    }
    currentRow_ += int32_t(geometry_.rowsPerBand);
    if (currentRow_ >= target.height) finished = true;
    return FLT_OK;
}

Status ModifiedHuffmanReader::run() {
    Status status = prepare();
    if (status != FLT_OK) return status;
    if (streaming_) {
        // The first fill; later ones are the decoder's own. A page of one
        // strip is read on to the end of the file, whatever its count says.
        source_.select(reader_.stripOffsets[0], reader_.fileSize);
        context_.byteCount = source_.take(input_.get(), context_.bufferSize);
        if (source_.failed()) return source_.status();
    }
    bool finished = false;
    for (uint64_t band = 0; band < geometry_.bands && !finished; ++band) {
        status = decodeBand(finished);
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

}  // namespace

Status readModifiedHuffman(const PageReader& reader) {
    ModifiedHuffmanReader mh(reader);
    return mh.run();
}
