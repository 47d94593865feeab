/*
 * Lays strips back to back and stores their offsets and byte counts in the IFD piece by piece. A
 * strip is either passed to write and closed with endStrip, or, when its bytes are already in the
 * file, reported through recordStrip. cursor_ is the logical end of the data and includes gathered
 * bytes not yet written. finish must come last, as it writes whatever is still held.
 */
#include "save/strip_writer.h"

#include <cstring>

StripWriter::StripWriter(FileWriter& out, const StripArrays& arrays, bool patchValues)
    : out_(out), arrays_(arrays), patchValues_(patchValues), cursor_(arrays.firstStrip),
      stripStart_(arrays.firstStrip) {}

Status StripWriter::write(const uint8_t* data, uint32_t n) {
    if (uint64_t(cursor_) + n > 0xFFFFFFFFu) return FLT_ERR_WRITE;
    // Without the block every piece is written as it comes.
    if (!askedForBlock_) {
        askedForBlock_ = true;
        (void)gathered_.allocate(kGathered);
    }
    if (gathered_ && n < kGathered / 2) {
        if (gatheredBytes_ + n > kGathered)
            if (const Status s = writeGathered(); s != FLT_OK) return s;
        std::memcpy(gathered_.get() + gatheredBytes_, data, n);
        gatheredBytes_ += n;
        cursor_ += n;
        return FLT_OK;
    }
    // Gathered bytes go out before cursor_ moves on, because writeGathered computes their place
    // back from it.
    if (const Status s = writeGathered(); s != FLT_OK) return s;
    if (const Status s = out_.writeAt(cursor_, data, n); s != FLT_OK) return s;
    cursor_ += n;
    return FLT_OK;
}

Status StripWriter::writeGathered() {
    if (gatheredBytes_ == 0) return FLT_OK;
    const uint32_t bytes = gatheredBytes_;
    gatheredBytes_ = 0;
    return out_.writeAt(cursor_ - bytes, gathered_.get(), bytes);
}

Status StripWriter::endStrip() {
    if (done_ >= arrays_.count) return FLT_ERR_WRITE;  // more strips than the IFD holds
    offsets_[held_] = stripStart_;
    counts_[held_] = cursor_ - stripStart_;
    ++held_;
    ++done_;
    // Gathered bytes may stay in memory across this boundary, since the next strip follows
    // directly.
    stripStart_ = cursor_;
    return held_ == kPiece ? flush() : FLT_OK;
}

Status StripWriter::recordStrip(uint32_t bytes) {
    if (uint64_t(cursor_) + bytes > 0xFFFFFFFFu) return FLT_ERR_WRITE;
    cursor_ += bytes;
    return endStrip();
}

Status StripWriter::finish() {
    if (const Status s = writeGathered(); s != FLT_OK) return s;
    return flush();
}

Status StripWriter::flush() {
    const uint32_t n = held_;
    held_ = 0;
    const uint32_t first = pieceStart_;
    // `first` is the index of this piece's first strip, so its values land 4 * first bytes into
    // both arrays.
    pieceStart_ += n;
    if (!patchValues_ || n == 0) return FLT_OK;
    // A lone strip's offset is left as it stands, so only the count is patched, directly at
    // countsAt.
    if (arrays_.count == 1) return out_.patch32(arrays_.countsAt, counts_[0]);

    uint8_t bytes[4 * kPiece];
    for (uint32_t i = 0; i < n; ++i) out_.encode32(bytes + 4 * i, offsets_[i]);
    if (const Status s = out_.writeAt(arrays_.offsetsAt + 4 * first, bytes, 4 * n); s != FLT_OK)
        return s;
    for (uint32_t i = 0; i < n; ++i) out_.encode32(bytes + 4 * i, counts_[i]);
    return out_.writeAt(arrays_.countsAt + 4 * first, bytes, 4 * n);
}
