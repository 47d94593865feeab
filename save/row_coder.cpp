#include "save/row_coder.h"

#include "save/packbits_encoder.h"

RowCoder::RowCoder(StripCoding coding, FileWriter& out, const StripArrays& arrays,
                   const StripLayout& layout, uint32_t rowBytes)
    : coding_(coding),
      strips_(out, arrays, coding != StripCoding::Raw),
      layout_(layout),
      rowBytes_(rowBytes) {
    lzw_.sink.write = &RowCoder::toStrip;
    lzw_.sink.context = this;
}

RowCoder::~RowCoder() {
    mhEncoderFinish(mh_);
    lzwReleaseEncoder(lzwState_);
    lzwReleaseOutput(lzw_);
}

Status RowCoder::toStrip(void* coder, const uint8_t* bytes, uint32_t count) {
    return static_cast<RowCoder*>(coder)->strips_.write(bytes, count);
}

void RowCoder::codeBilevel(uint32_t width, bool zeroIsBlack) {
    // Polarity 1: the host's white pixels are 1 bits.
    (void)mhEncoderInit(mh_, width, zeroIsBlack ? 1 : 0);
    mh_.rowStride = rowBytes_;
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
    case StripCoding::ModifiedHuffman:
        // One coded row at its longest.
        capacity = mhEncodedBound(mh_.width, 1);
        if (capacity == 0) return FLT_ERR_NOMEM;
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
        uint8_t* at = buffer_.get() + used_;
        // The buffer holds a strip's rows at their worst.
        if (!packBitsEncodeRow(&at, buffer_.get() + capacity_, row, rowBytes_)) return FLT_ERR_NOMEM;
        used_ = static_cast<uint32_t>(at - buffer_.get());
        break;
    }
    case StripCoding::ModifiedHuffman:
        return codeBilevelRow(row);
    default:
        if (const Status s = strips_.write(row, rowBytes_); s != FLT_OK) return s;
    }
    return ++rowsInStrip_ == layout_.rowsPerStrip ? endStrip() : FLT_OK;
}

// A row is a strip: coded by itself, padded to a byte, written.
Status RowCoder::codeBilevelRow(const uint8_t* row) {
    mh_.outBuffer = buffer_.get();
    mh_.outCapacity = capacity_;
    mh_.outCount = 0;
    // The buffer takes a row at its longest, so the row is always Done.
    (void)mhEncodeRows(mh_, row, rowBytes_);
    used_ = mh_.outCount;
    return endStrip();
}

Status RowCoder::endStrip() {
    if (used_ != 0)
        if (const Status s = strips_.write(buffer_.get(), used_); s != FLT_OK) return s;
    used_ = 0;
    rowsInStrip_ = 0;
    return strips_.endStrip();
}

Status RowCoder::finish() {
    if (coding_ == StripCoding::Lzw) {
        if (const Status s = lzwFinish(lzw_, *lzwState_); s != FLT_OK) return s;
        if (const Status s = strips_.endStrip(); s != FLT_OK) return s;
    } else if (rowsInStrip_ != 0) {
        if (const Status s = endStrip(); s != FLT_OK) return s;
    }
    return strips_.finish();
}
