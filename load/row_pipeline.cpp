/*
 * Turns one stored TIFF row at a time into rows in the host bitmap's format and hands them to
 * deliverRows. prepare must run first: it fixes row widths, plane layout, the steps that apply and
 * the buffer sizes, and the later methods rely on them. processRow sends the row in line_ through
 * convert, which works in place except for YCbCr blocks, whose rows land in ycbcrOut_. An untiled
 * page delivers that group straight away, while a tiled page collects it in band_ until
 * deliverBand. Both paths end in advanceRows, which moves plane_ and rowInPlane_ and decides
 * planeEnded_ and finished_.
 */
#include "load/row_pipeline.h"

#include <cstring>

#include "codec/colour_conversions.h"
#include "host/sizes.h"
#include "load/sample_order.h"
#include "load/twelve_bit_repack.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr uint64_t kMaxBuffer = kMaxHostSize;

uint64_t larger(uint64_t a, uint64_t b) { return a > b ? a : b; }
uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t nonNegative(int32_t v) { return v > 0 ? uint32_t(v) : 0; }

// Only 2 x 1 data is expanded inside the line buffer; every other subsampling, 1 x 1 included, is
// converted into ycbcrOut_. prepare and convert must get the same answer, since it decides whether
// that buffer exists.
bool isYcbcrBlocks(const ImageDescriptor& d, const LoadPlan& plan) {
    return plan.photometric == tiff::kYcbcr && !(d.ycbcrSubsampleH == 2 && d.ycbcrSubsampleV == 1);
}

// WhiteIsZero samples deeper than 8 bits become BlackIsZero: every bit of
// the packed samples flips (65535 - v, 4095 - v, ...).
void invertBytes(uint8_t* row, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) row[i] = uint8_t(~row[i]);
}

// A cleared host block of `size` bytes; false when it cannot be had.
bool allocateCleared(HostBlock<uint8_t>& block, uint64_t size) {
    if (size == 0 || size > kMaxBuffer || !block.allocate(size)) return false;
    std::memset(block.get(), 0, size_t(size));
    return true;
}

// Negative samples become 0: the sign bit is the top bit of each byte, or
// of the last (most significant, host order) byte of each sample of whole
// bytes.
void clampBytes(uint8_t* row, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        if (row[i] & 0x80) row[i] = 0;
}
void clampSamples(uint8_t* row, uint32_t bytes, uint32_t sampleBytes) {
    // A trailing fragment shorter than one sample stays as it is. For the 2-byte sample 34 92
    // (hex), the last byte has its top bit set, so both bytes become 0.
    for (uint32_t i = 0; i + sampleBytes <= bytes; i += sampleBytes)
        if (row[i + sampleBytes - 1] & 0x80) std::memset(row + i, 0, sampleBytes);
}

}  // namespace

Status RowPipeline::prepare(const PageReader& reader, const BandGeometry& geometry) {
    reader_ = &reader;
    geometry_ = &geometry;
    const ImageDescriptor& d = *reader.descriptor;
    const LoadPlan& plan = reader.plan;
    const HostBitmap& target = *reader.target;
    const bool planar = plan.separated;
    const int32_t bps0 = d.bitsPerSample[0];
    const bool ycbcr = plan.photometric == tiff::kYcbcr;

    if (d.tileWidth < 1 || target.width < 1 || target.height < 1 || target.bytesPerLine < 1 ||
        target.bitsPerPixel < 1 || geometry.rowsPerBand < 1)
        return FLT_ERR_IMAGE_TYPE;
    const int32_t h = ycbcr ? d.ycbcrSubsampleH : 1;
    const int32_t v = ycbcr ? d.ycbcrSubsampleV : 1;
    // h is a divisor and v the number of rows in a group below, so neither may be 0.
    if ((h != 1 && h != 2 && h != 4) || (v != 1 && v != 2 && v != 4)) return FLT_ERR_IMAGE_TYPE;

    rowPixels_ = d.tileWidth;
    rowGroup_ = uint32_t(v);
    targetLine_ = uint32_t(target.bytesPerLine);
    const uint64_t rowPixels = uint32_t(rowPixels_);

    // A plane's stored row holds TileWidth samples of one plane.
    const uint64_t stored = planar ? bytesForBits(rowPixels * nonNegative(bps0)) : reader.rowBytes;
    if (stored == 0 || stored > kMaxBuffer) return FLT_ERR_IMAGE_TYPE;
    storedRowBytes_ = uint32_t(stored);
    const uint64_t tileRowBytes = bytesForBits(rowPixels * uint32_t(target.bitsPerPixel));
    if (tileRowBytes > kMaxBuffer) return FLT_ERR_NOMEM;
    tileRowBytes_ = uint32_t(tileRowBytes);

    if (planar) {
        planes_ = d.bitsPerSampleCount > 0 ? uint32_t(d.bitsPerSampleCount) : 1;
        // A 300-row target with 3 planes gives each 100 rows; fewer rows than planes gives 0 and
        // is refused.
        planeHeight_ = uint32_t(target.height) / planes_;
        planeRows_ = nonNegative(d.fullHeight);
        if (planeHeight_ == 0 || planeRows_ == 0) return FLT_ERR_IMAGE_TYPE;
    } else {
        planes_ = 1;
        planeHeight_ = planeRows_ = uint32_t(target.height);
    }
    plane_ = rowInPlane_ = 0;
    finished_ = planeEnded_ = false;

    swapBytes_ = swappedSampleBytes(reader);
    clampBytes_ = wholeSampleBytes(bps0);
    repack12_ = d.bitsPerPixel == 12 && d.bitsPerSampleCount == 1;
    dropExtra_ = !repack12_ && d.extraBits != 0 && !planar;
    invert_ = plan.invertGray;
    keptRowBytes_ = packedRowBytes(uint32_t(rowPixels_), nonNegative(d.bitsPerPixel)).value_or(0);
    clamp_ = reader.clamp || (ycbcr && (d.flags & DESC_SIGNED));
    if (clamp_) reader.target->bitmapFlags &= ~BITMAP_SIGNED;

    // The line buffer takes a stored row of the widest geometry the page
    // names, and every conversion in place: CMYK and CIELab read at most a
    // pixel of all samples each, 2 x 1 YCbCr writes 6 bytes per data unit,
    // and the host reads a whole line of what is delivered.
    const uint64_t w = larger(larger(uint32_t(target.width), nonNegative(d.width)), rowPixels);
    uint64_t line = larger(stored, larger(targetLine_, tileRowBytes));
    if (ycbcr) {
        // Adding 4 before the division covers a partly filled last unit, as h is at most 4. With w
        // = 100 and 2 x 2 subsampling this is 52 units of 6 bytes, doubled for v = 2: 624 bytes.
        const uint64_t units = (w + 4) / uint32_t(h) * uint32_t(h * v + 2) * uint32_t(v);
        line = larger(line, larger(units, uint64_t(targetLine_) * uint32_t(v)) + 3);
        if (!isYcbcrBlocks(d, plan)) line = larger(line, uint64_t(ycbcrPairsOutputSize(rowPixels_)));
    } else {
        line = larger(line, (w + 4) * bytesForBits(nonNegative(d.totalBits)));
        const uint64_t sampleBytes = bps0 == 16 ? 2 : 1;
        if (plan.photometric == tiff::kSeparated) {
            // Counts samples per pixel: 8-bit CMYK at 32 bits per pixel with 8 extra bits reserves
            // 4 + 1 + 1 = 6.
            const uint64_t perPixel = 4 + (d.bitsPerPixel == 32 || d.bitsPerPixel == 64) +
                                      nonNegative(d.extraBits) / uint32_t(bps0);
            line = larger(line, rowPixels * perPixel * sampleBytes);
        }
        if (plan.photometric == tiff::kCieLab) line = larger(line, rowPixels * (uint32_t(target.bitsPerPixel) / 8));
        if (repack12_) line = larger(line, bytesForBits(rowPixels * 12));
    }
    if (!allocateCleared(line_, line)) return FLT_ERR_NOMEM;
    lineSize_ = uint32_t(line);

    convertedStride_ = tileRowBytes_;
    if (isYcbcrBlocks(d, plan)) {
        const uint64_t stride = uint64_t(ycbcrBlockStride(rowPixels_));
        convertedStride_ = uint32_t(stride);
        // deliverRowGroup may spread the rows to targetLine_ apart within this same buffer, so the
        // larger distance counts. A stride of 300, a line of 304 and v = 2 need 608 bytes.
        const uint64_t rows = uint64_t(larger(stride, targetLine_)) * uint32_t(v);
        const uint64_t out = larger(larger(uint64_t(ycbcrBlocksOutputSize(rowPixels_, h, v)), rows),
                                    (uint32_t(v) - 1) * stride + tileRowBytes);
        if (!allocateCleared(ycbcrOut_, out + 16)) return FLT_ERR_NOMEM;
    }
    if (geometry.tiled &&
        !allocateCleared(band_, uint64_t(geometry.rowsPerBand) * targetLine_))
        return FLT_ERR_NOMEM;
    return FLT_OK;
}

void RowPipeline::convert(uint8_t* row, uint32_t options) {
    const ImageDescriptor& d = *reader_->descriptor;
    const LoadPlan& plan = reader_->plan;
    const int32_t bps0 = d.bitsPerSample[0];
    // Byte order comes first because later steps read whole sample values, and the clamp test
    // expects the sign in the last byte. A second swap would undo the caller's, hence the option.
    if (!(options & ROW_SAMPLES_SWAPPED)) samplesToHostOrder(row, storedRowBytes_, swapBytes_);
    if (repack12_)
        repackTwelveBit(row, uint32_t(rowPixels_));
    else if (dropExtra_)
        dropExtraSamples(row, storedRowBytes_, d.totalBits, d.extraBits);
    // Runs after the extra samples are dropped, because keptRowBytes_ measures the shortened row.
    if (invert_) invertBytes(row, keptRowBytes_);
    if (clamp_) {
        if (clampBytes_ != 0)
            clampSamples(row, storedRowBytes_, clampBytes_);
        else
            clampBytes(row, storedRowBytes_);
    }

    const bool alpha = d.bitsPerPixel == 32 || d.bitsPerPixel == 64;
    const int32_t targetBits = reader_->target->bitsPerPixel;
    switch (plan.photometric) {
    case tiff::kSeparated:
        // A separated row holds samples of a single ink, so there are not yet four values to
        // combine into RGB.
        if (plan.separated) break;
        if (bps0 == 16)
            cmykToRgb16(row, rowPixels_, alpha, d.extraBits / 16);
        else
            cmykToRgb8(row, rowPixels_, alpha, d.extraBits / 8);
        break;
    case tiff::kCieLab:
        if (targetBits < 24) break;
        if (bps0 == 16)
            labToRgb16(row, rowPixels_, targetBits / 16);
        else
            labToRgb8(row, rowPixels_, targetBits / 8);
        break;
    case tiff::kYcbcr:
        if (isYcbcrBlocks(d, plan))
            ycbcrBlocksToRgb(row, ycbcrOut_.get(), rowPixels_, d.ycbcrSubsampleH,
                             d.ycbcrSubsampleV, d.ycbcrTables);
        else
            ycbcrPairsToRgb(row, nullptr, rowPixels_, d.ycbcrTables);
        break;
    default: break;
    }
}

const uint8_t* RowPipeline::convertedRows() const {
    // ycbcrOut_ is allocated only for YCbCr blocks, so its presence tells where convert left its
    // result.
    return ycbcrOut_ ? ycbcrOut_.get() : line_.get();
}

Status RowPipeline::processRow(uint32_t r, uint32_t tileColumn, uint32_t options) {
    convert(line_.get(), options);
    if (geometry_->tiled) {
        copyIntoBand(r, tileColumn);
        return FLT_OK;
    }
    return deliverRowGroup();
}

Status RowPipeline::processRow(const uint8_t* storedRow, uint32_t r, uint32_t tileColumn,
                               uint32_t options) {
    if (storedRow != line_.get()) std::memmove(line_.get(), storedRow, storedRowBytes_);
    return processRow(r, tileColumn, options);
}

// The converted rows of the group go to band rows r .. r + v - 1 (as far as
// the band reaches), at the tile column's place, never past the line.
void RowPipeline::copyIntoBand(uint32_t r, uint32_t tileColumn) {
    // With 384-byte tile rows and a 900-byte line, tile column 2 starts at 768 and keeps only 132
    // bytes, and column 3 would start at 1152 and is skipped.
    const uint64_t column = uint64_t(tileColumn) * tileRowBytes_;
    if (column >= targetLine_) return;
    const uint32_t n = smaller(tileRowBytes_, targetLine_ - uint32_t(column));
    const uint8_t* rows = convertedRows();
    for (uint32_t k = 0; k < rowGroup_ && r + k < geometry_->rowsPerBand; ++k)
        std::memcpy(band_.get() + uint64_t(r + k) * targetLine_ + column,
                    rows + uint64_t(k) * convertedStride_, n);
}

Status RowPipeline::deliverRowGroup() {
    Status status = FLT_OK;
    if (rowInPlane_ < planeHeight_) {
        const uint32_t count = smaller(rowGroup_, planeHeight_ - rowInPlane_);
        const uint8_t* rows = convertedRows();
        // More than one row occurs only for YCbCr with v above 1, which goes through ycbcrOut_, so
        // that buffer exists here.
        if (count > 1 && convertedStride_ != targetLine_) {
            // The host takes the rows a line apart.
            uint8_t* out = ycbcrOut_.get();
            const uint32_t n = smaller(convertedStride_, targetLine_);
            if (targetLine_ > convertedStride_) {
                for (uint32_t k = count - 1; k >= 1; --k)
                    std::memmove(out + uint64_t(k) * targetLine_, out + uint64_t(k) * convertedStride_, n);
            } else {
                for (uint32_t k = 1; k < count; ++k)
                    std::memmove(out + uint64_t(k) * targetLine_, out + uint64_t(k) * convertedStride_, n);
            }
        }
        status = deliverRows(*reader_, rows, currentRow(), int32_t(count), count);
    }
    // The position moves on even when the rows lay beyond planeHeight_, so it stays in step with
    // the stored rows consumed.
    advanceRows(rowGroup_);
    return status;
}

// With a clip, a band wholly outside it is not delivered, and the rows of
// a band partly inside that lie outside it go cleared: they were neither
// read nor converted, and nothing an earlier band left may reach the host.
Status RowPipeline::deliverBand() {
    Status status = FLT_OK;
    // Bands may reach past the end of a plane. With 64 rows per band and a limit of 100, the
    // second band delivers only 36.
    const uint32_t limit = reader_->plan.separated ? smaller(planeRows_, planeHeight_) : planeHeight_;
    if (rowInPlane_ < limit) {
        const uint32_t count = smaller(geometry_->rowsPerBand, limit - rowInPlane_);
        bool wanted = true;
        if (reader_->clip) {
            const int64_t first = rowInPlane_, end = int64_t(rowInPlane_) + count;
            wanted = end > reader_->clipTop && first < reader_->clipBottom;
            for (uint32_t r = 0; wanted && r < count; ++r) {
                if (first + r < reader_->clipTop || first + r >= reader_->clipBottom)
                    std::memset(band_.get() + uint64_t(r) * targetLine_, 0, targetLine_);
            }
        }
        if (wanted) status = deliverRows(*reader_, band_.get(), currentRow(), int32_t(count), count);
    }
    advanceRows(geometry_->rowsPerBand);
    return status;
}

void RowPipeline::skipRowGroup() { advanceRows(rowGroup_); }

void RowPipeline::advanceRows(uint32_t rows) {
    planeEnded_ = false;
    if (finished_) return;
    const uint64_t next = uint64_t(rowInPlane_) + rows;
    if (reader_->plan.separated) {
        // A plane ends by its stored rows, not by planeHeight_, so surplus rows are used up before
        // the next plane starts. Any overshoot is dropped: 64 + 64 against 100 rows restarts at 0,
        // not 28.
        if (next >= planeRows_) {
            rowInPlane_ = 0;
            planeEnded_ = true;
            if (++plane_ >= planes_) finished_ = true;
            return;
        }
        rowInPlane_ = uint32_t(next);
    } else {
        finished_ = next >= planeHeight_;
        // Holding at planeHeight_ leaves the delivery methods no rows to send on a further call.
        rowInPlane_ = finished_ ? planeHeight_ : uint32_t(next);
    }
}

bool RowPipeline::outsideClip(uint32_t r) const {
    if (!reader_->clip) return false;
    // An untiled page moves rowInPlane_ with each row group, so adding r there would count the
    // offset twice.
    const int64_t first = int64_t(rowInPlane_) + (geometry_->tiled ? r : 0);
    // The rows of a group are converted together, so one wanted row keeps the whole group. With v
    // = 2 at row 10, a clipTop of 11 still needs it, and 12 does not.
    const int64_t last = first + rowGroup_ - 1;
    return last < reader_->clipTop || first >= reader_->clipBottom;
}
