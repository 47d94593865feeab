/*
 * Turns a page's strips or tiles into target rows and passes them to the host one by one, from the
 * top of each plane down. Buffers are sized once, then each plane is walked in bands as high as a
 * strip; decoded rows go straight to the callback or, when tiles lie side by side, are first
 * gathered in a band buffer. The input, bit reader and element lists are shared by the segments,
 * so one strip has to be finished before the next begins. A status other than FLT_OK ends the page
 * at once.
 */
#include "fax/page_decoder.h"

#include <cstring>

#include "fax/bit_reader.h"
#include "fax/changing_elements.h"
#include "fax/strip_input.h"
#include "fax/strip_rows.h"
#include "host/fax_codec.h"
#include "host/host_block.h"
#include "host/sizes.h"

namespace fax {
namespace {

// Bytes read from the file at a time.
constexpr uint32_t kChunkBytes = 4096;
// Room past a row's bytes for the painter's whole-word stores.
constexpr uint32_t kRowSlack = 8;

class PageDecoder {
public:
    explicit PageDecoder(const FaxPage& page)
        : page_(page), input_(page.handle, nullptr, 0, page.reversedBits), bits_(input_) {}

    Status run();

private:
    Status prepare();
    Status decodeBand(uint32_t plane, uint32_t band);
    // Decodes `rows` rows of strip `index` of a plane (white when the plane
    // has no such strip) and hands each to place(r, row bits).
    template <typename Place>
    Status decodeSegment(uint32_t plane, uint64_t index, uint32_t rows, Place place);
    void readUncompressedRow(uint8_t* row);
    Status deliver(uint8_t* row, uint32_t targetRow);

    const FaxPage& page_;
    // Declared before bits_, which is constructed on it: members are initialised in declaration
    // order. It starts with no buffer and is assigned again in prepare once chunk_ exists.
    StripInput input_;
    BitReader bits_;
    HostBlock<uint8_t> chunk_;
    HostBlock<int32_t> listA_;
    HostBlock<int32_t> listB_;
    HostBlock<uint8_t> row_;   // one decoded row of a strip
    HostBlock<uint8_t> band_;  // side-by-side tiles: a band of target rows
    uint32_t stripRowBytes_ = 0;
    uint32_t targetRowBytes_ = 0;  // the target's bytes per line
    uint32_t tilesAcross_ = 1;
    uint32_t segmentsPerPlane_ = 0;
    // Strips of another width than the target's leave pixels past its
    // width in the delivered row: they are cleared before delivery.
    bool clearPastWidth_ = false;
    uint32_t widthBytes_ = 0;    // the target's packed width
    uint8_t lastByteMask_ = 0;   // the pixels of its last byte that are in the row
};

Status PageDecoder::prepare() {
    const uint32_t width = static_cast<uint32_t>(page_.stripWidth);
    const HostBitmap& target = *page_.target;
    targetRowBytes_ = static_cast<uint32_t>(target.bytesPerLine);
    stripRowBytes_ = *packedRowBytes(width, 1);
    const std::optional<uint32_t> slots = elementSlots(width);
    // The row buffer serves both widths: painting fills the strip's bytes, while deliver hands
    // over, and may clear, the target's. It is therefore sized for the larger.
    const std::optional<uint32_t> rowBytes =
        checkedSum(stripRowBytes_ > targetRowBytes_ ? stripRowBytes_ : targetRowBytes_, kRowSlack);
    if (!slots || !rowBytes) return FLT_ERR_NOMEM;
    if (!chunk_.allocate(kChunkBytes) || !listA_.allocate(*slots) || !listB_.allocate(*slots) ||
        !row_.allocate(*rowBytes))
        return FLT_ERR_NOMEM;
    std::memset(row_.get(), 0, *rowBytes);
    input_ = StripInput(page_.handle, chunk_.get(), kChunkBytes, page_.reversedBits);

    const uint32_t targetWidth = static_cast<uint32_t>(target.width);
    tilesAcross_ = static_cast<uint32_t>(ceilDiv(targetWidth, width));
    if (tilesAcross_ > 1) {
        const std::optional<uint32_t> bandBytes = checkedProduct(page_.rowsPerStrip, targetRowBytes_);
        if (!bandBytes || !band_.allocate(*bandBytes)) return FLT_ERR_NOMEM;
    }
    // With 3 planes and 12 strips each plane owns 4, stored plane after plane; strips left over by
    // the division are not read.
    segmentsPerPlane_ = page_.planes > 1 ? page_.stripCount / page_.planes : page_.stripCount;
    clearPastWidth_ = width != targetWidth;
    widthBytes_ = *packedRowBytes(targetWidth, 1);
    // Keeps the top ((width - 1) & 7) + 1 bits of the last byte. A width of 10 shifts 0xFF00 by 2
    // to 0x3FC0, whose low byte 0xC0 covers 2 pixels; a width of 16 shifts by 8 and keeps all of
    // 0xFF.
    lastByteMask_ = static_cast<uint8_t>(0xFF00u >> (((targetWidth - 1) & 7) + 1));
    return FLT_OK;
}

void PageDecoder::readUncompressedRow(uint8_t* row) {
    for (uint32_t i = 0; i < stripRowBytes_; ++i) {
        bits_.need(8);
        // Fewer than 8 bits after need(8) means that the strip has run out: the bytes still
        // missing from this row become white.
        if (bits_.bits() < 8) {
            std::memset(row + i, 0, stripRowBytes_ - i);
            return;
        }
        row[i] = static_cast<uint8_t>(bits_.peek(8));
        bits_.consume(8);
    }
}

template <typename Place>
Status PageDecoder::decodeSegment(uint32_t plane, uint64_t index, uint32_t rows, Place place) {
    uint8_t* row = row_.get();
    if (index >= segmentsPerPlane_) {
        std::memset(row, 0, stripRowBytes_);
        for (uint32_t r = 0; r < rows; ++r) {
            const Status status = place(r, row);
            if (status != FLT_OK) return status;
        }
        return FLT_OK;
    }
    const size_t s = size_t{plane} * segmentsPerPlane_ + static_cast<size_t>(index);
    // The order matters: the input moves to this strip before the bit reader that draws on it
    // restarts, and only then does StripRows start on the reader.
    input_.start(page_.stripOffsets[s], page_.stripByteCounts[s]);
    bits_.restart();
    StripRows coded(bits_, page_.kind, page_.stripWidth, listA_.get(), listB_.get());
    coded.start();
    const bool uncompressed = page_.stripFlags && page_.stripFlags[s] == FAX_STRIP_UNCOMPRESSED;
    for (uint32_t r = 0; r < rows; ++r) {
        if (uncompressed)
            readUncompressedRow(row);
        else
            paintRow(coded.next(), row, stripRowBytes_);
        // Tested before place, so that a row built after a failed read never reaches the host.
        if (input_.status() != FLT_OK) return input_.status();
        const Status status = place(r, row);
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

Status PageDecoder::deliver(uint8_t* row, uint32_t targetRow) {
    if (clearPastWidth_) {
        // The row can be changed in place because the next one is decoded from the element lists,
        // not from these bits. checkBilevel has ensured that widthBytes_ is at most
        // targetRowBytes_, so the length cleared below cannot wrap.
        row[widthBytes_ - 1] &= lastByteMask_;
        std::memset(row + widthBytes_, 0, targetRowBytes_ - widthBytes_);
    }
    uint32_t flags = ROW_ALWAYS;
    if (targetRow == 0) flags |= ROW_FIRST;
    if (targetRow + 1 == static_cast<uint32_t>(page_.target->height)) flags |= ROW_LAST;
    const int32_t answer = page_.callback(page_.callbackContext, page_.target, row, flags,
                                          static_cast<int32_t>(targetRow), 1, page_.callbackUser);
    return answer == 1 ? FLT_OK : answer;
}

Status PageDecoder::decodeBand(uint32_t plane, uint32_t band) {
    const uint32_t rowsPerStrip = page_.rowsPerStrip;
    const uint32_t bandTop = band * rowsPerStrip;
    // bandTop stays below planeHeight, since run rounds the number of bands up, so the subtraction
    // cannot wrap. Planes of 100 rows in strips of 32 give 4 bands, the last starting at row 96
    // with 4 rows.
    const uint32_t rows = page_.planeHeight - bandTop < rowsPerStrip ? page_.planeHeight - bandTop
                                                                    : rowsPerStrip;
    const uint32_t firstRow = plane * page_.planeHeight + bandTop;
    const uint64_t firstSegment = uint64_t{band} * tilesAcross_;
    if (tilesAcross_ == 1) {
        return decodeSegment(plane, firstSegment, rows, [&](uint32_t r, uint8_t* row) {
            return deliver(row, firstRow + r);
        });
    }
    uint8_t* bandRows = band_.get();
    std::memset(bandRows, 0, size_t{rows} * targetRowBytes_);
    for (uint32_t column = 0; column < tilesAcross_; ++column) {
        const uint64_t at = uint64_t{column} * stripRowBytes_;
        // Stopping at the line's end keeps the next subtraction positive. A tile that reaches over
        // the end is cut: with 12 bytes per line and 8 per tile row, the second column copies 4.
        if (at >= targetRowBytes_) break;
        const uint32_t bytes = targetRowBytes_ - at < stripRowBytes_
                                   ? static_cast<uint32_t>(targetRowBytes_ - at)
                                   : stripRowBytes_;
        const Status status = decodeSegment(
            plane, firstSegment + column, rows, [&](uint32_t r, const uint8_t* row) {
                std::memcpy(bandRows + size_t{r} * targetRowBytes_ + at, row, bytes);
                return Status{FLT_OK};
            });
        if (status != FLT_OK) return status;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        const Status status = deliver(bandRows + size_t{r} * targetRowBytes_, firstRow + r);
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

Status PageDecoder::run() {
    Status status = prepare();
    if (status != FLT_OK) return status;
    const uint32_t bands = static_cast<uint32_t>(ceilDiv(page_.planeHeight, page_.rowsPerStrip));
    for (uint32_t plane = 0; plane < page_.planes; ++plane) {
        for (uint32_t band = 0; band < bands; ++band) {
            status = decodeBand(plane, band);
            if (status != FLT_OK) return status;
        }
    }
    return FLT_OK;
}

}  // namespace

Status decodePage(const FaxPage& page) {
    PageDecoder decoder(page);
    return decoder.run();
}

}  // namespace fax
