/*
 * Passes page rows to a StripWriter raw, PackBits-coded or LZW-coded. begin must succeed before
 * addRow, and finish follows the last row. Raw and PackBits rows are counted and endStrip closes
 * each full strip; LZW output arrives through toStrip, and its strip is closed in finish.
 */
#include "save/row_coder.h"

#include "save/packbits_encoder.h"

RowCoder::RowCoder(StripCoding coding, FileWriter& out, const StripArrays& arrays,
                   const StripLayout& layout, uint32_t rowBytes)
    : coding_(coding),
      strips_(out, arrays, coding != StripCoding::Raw),
      layout_(layout),
      rowBytes_(rowBytes) {
    // The encoder holds this object's address, so the object must not move while coding; copying
    // is deleted.
    lzw_.sink.write = &RowCoder::toStrip;
    lzw_.sink.context = this;
}

RowCoder::~RowCoder() {
    lzwReleaseEncoder(lzwState_);
    lzwReleaseOutput(lzw_);
}

Status RowCoder::toStrip(void* coder, const uint8_t* bytes, uint32_t count) {
    return static_cast<RowCoder*>(coder)->strips_.write(bytes, count);
}

Status RowCoder::begin() {
    uint64_t capacity = 0;
    switch (coding_) {
    case StripCoding::Raw:
        // Rows go to the strip writer as they come; it gathers them into
        // large writes.
        return FLT_OK;
    case StripCoding::PackBits:
        capacity = packBitsStripBuffer(layout_, rowBytes_);
        break;
    case StripCoding::Lzw:
        if (const Status s = lzwAllocateOutput(lzw_); s != FLT_OK) return s;
        return lzwStart(lzw_, &lzwState_);
    default:
        return FLT_ERR_COMPRESSION;
    }
    if (capacity == 0) return FLT_OK;
    if (!buffer_.allocate(capacity)) return FLT_ERR_NOMEM;
    capacity_ = static_cast<uint32_t>(capacity);
    return FLT_OK;
}

Status RowCoder::addRow(const uint8_t* row) {
    switch (coding_) {
    case StripCoding::Lzw:
        return lzwCompressBytes(lzw_, row, rowBytes_, *lzwState_);
    case StripCoding::PackBits: {
        // packBitsEncodeRow advances this copy, and the distance from the buffer's start becomes
        // the new fill.
        uint8_t* at = buffer_.get() + used_;
        // The buffer holds a strip's rows at their worst.
        if (!packBitsEncodeRow(&at, buffer_.get() + capacity_, row, rowBytes_)) return FLT_ERR_NOMEM;
        used_ = static_cast<uint32_t>(at - buffer_.get());
        break;
    }
    default:
        if (const Status s = strips_.write(row, rowBytes_); s != FLT_OK) return s;
    }
    return ++rowsInStrip_ == layout_.rowsPerStrip ? endStrip() : FLT_OK;
}

// Raw rows leave used_ at 0, so for them this only closes the strip.
Status RowCoder::endStrip() {
    if (used_ != 0)
        if (const Status s = strips_.write(buffer_.get(), used_); s != FLT_OK) return s;
    used_ = 0;
    rowsInStrip_ = 0;
    return strips_.endStrip();
}

Status RowCoder::finish() {
    // Only a short last strip is still open here: 10 rows at 4 per strip leave 2, as addRow closed
    // the first two strips.
    if (coding_ == StripCoding::Lzw) {
        if (const Status s = lzwFinish(lzw_, *lzwState_); s != FLT_OK) return s;
        if (const Status s = strips_.endStrip(); s != FLT_OK) return s;
    } else if (rowsInStrip_ != 0) {
        if (const Status s = endStrip(); s != FLT_OK) return s;
    }
    return strips_.finish();
}
