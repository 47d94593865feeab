#include "save/row_coder.h"

#include <cstring>

RowCoder::RowCoder(StripCoding coding, FileWriter& out, const StripArrays& arrays,
                   const StripLayout& layout, uint32_t rowBytes)
    : coding_(coding),
      strips_(out, arrays, coding != StripCoding::Raw),
      layout_(layout),
      rowBytes_(rowBytes) {}

Status RowCoder::begin() {
    switch (coding_) {
    case StripCoding::Raw:
        // Rows of one-row strips go to the file as they come.
        if (layout_.rowsPerStrip > 1 && !buffer_.allocate(layout_.sizes.stripBytes))
            return FLT_ERR_NOMEM;
        return FLT_OK;
    default:
        return FLT_ERR_COMPRESSION;
    }
}

Status RowCoder::addRow(const uint8_t* row) {
    if (coding_ == StripCoding::Raw && !buffer_) {
        if (const Status s = strips_.write(row, rowBytes_); s != FLT_OK) return s;
        return strips_.endStrip();
    }
    std::memcpy(buffer_.get() + used_, row, rowBytes_);
    used_ += rowBytes_;
    return ++rowsInStrip_ == layout_.rowsPerStrip ? endStrip() : FLT_OK;
}

Status RowCoder::endStrip() {
    if (const Status s = strips_.write(buffer_.get(), used_); s != FLT_OK) return s;
    used_ = 0;
    rowsInStrip_ = 0;
    return strips_.endStrip();
}

Status RowCoder::finish() {
    if (rowsInStrip_ != 0)
        if (const Status s = endStrip(); s != FLT_OK) return s;
    return strips_.finish();
}
