/*
 * Serves a selected part of a file either from a staging buffer or by reading straight into the
 * caller's memory. Both ways go through readBlock(), which seeks, reads, records failures and
 * turns the bits. The staged block is tracked by file position, separately from the selection, so
 * it can outlast a select() or skip().
 */
#include "host/byte_range.h"

#include <cstring>

#include "codec/reverse_bits.h"
#include "host/file_io.h"

namespace {

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

void ByteRange::attach(int32_t handle, uint32_t fileEnd) {
    handle_ = handle;
    fileEnd_ = fileEnd;
    position_ = end_ = readAhead_ = 0;
    // Drops bytes staged from an earlier file; the buffer itself and the bit order stay.
    staged_ = 0;
    status_ = FLT_OK;
}

Status ByteRange::stage(uint32_t capacity) {
    capacity_ = capacity ? capacity : 1;
    staged_ = 0;
    return staging_.allocate(capacity_) ? FLT_OK : FLT_ERR_NOMEM;
}

void ByteRange::select(uint32_t start, uint32_t end, uint32_t readAhead) {
    position_ = smaller(start, fileEnd_);
    // An end before the start gives an empty range, so end_ - position_ can't wrap. With fileEnd_
    // 1000, select(900, 1200) serves 900 to 1000.
    end_ = smaller(end > position_ ? end : position_, fileEnd_);
    readAhead_ = smaller(readAhead ? readAhead : end_, fileEnd_);
}

// One seek and one read of n bytes at `position`, n inside the file. Any
// shortfall ends the range.
uint32_t ByteRange::readBlock(uint8_t* to, uint32_t position, uint32_t n) {
    if (status_ != FLT_OK || n == 0) return 0;
    status_ = seekFile(handle_, position);
    if (status_ != FLT_OK) return 0;
    const uint32_t got = readSome(handle_, to, n);
    if (got < n) status_ = FLT_ERR_READ;
    // Bits are turned once, on arrival, so staged bytes are served without further work.
    if (reversed_) reverseBits(to, got);
    return got;
}

uint32_t ByteRange::stagedAvailable() const {
    if (position_ < stagedStart_ || position_ - stagedStart_ >= staged_) return 0;
    // Staged bytes may reach past the range through read-ahead, hence the cut: 50 bytes staged
    // from 100, position 120 and end 140 give 20.
    return smaller(stagedStart_ + staged_, end_) - position_;
}

bool ByteRange::refill() {
    staged_ = 0;
    stagedStart_ = position_;
    if (position_ >= end_ || status_ != FLT_OK) return false;
    // For a range of 100 to 200 with readAhead 1000 and a large enough buffer, this reads 900
    // bytes, and a following select(200, 300) finds its bytes staged.
    const uint32_t limit = position_ < readAhead_ ? readAhead_ : end_;
    staged_ = readBlock(staging_.get(), position_, smaller(capacity_, limit - position_));
    return status_ == FLT_OK;
}

const uint8_t* ByteRange::window(uint32_t& available) {
    available = 0;
    if (!staging_) return nullptr;
    available = stagedAvailable();
    if (available == 0 && position_ < end_ && refill()) available = stagedAvailable();
    // The pointer may be read only when available is not 0.
    return staging_.get() + (position_ - stagedStart_);
}

uint32_t ByteRange::take(uint8_t* to, uint32_t n) {
    uint32_t done = 0;
    while (done < n && position_ < end_ && status_ == FLT_OK) {
        const uint32_t wanted = smaller(n - done, end_ - position_);
        uint32_t available = stagedAvailable();
        if (available == 0 && (!staging_ || wanted >= capacity_)) {
            // Nothing staged and more than a block wanted: straight to the caller.
            const uint32_t got = readBlock(to + done, position_, wanted);
            position_ += got;
            done += got;
            continue;
        }
        const uint8_t* from = window(available);
        const uint32_t step = smaller(wanted, available);
        if (step == 0) break;
        std::memcpy(to + done, from, step);
        position_ += step;
        done += step;
    }
    return done;
}

uint32_t ByteRange::skip(uint32_t n) {
    const uint32_t step = smaller(n, end_ - position_);
    position_ += step;
    return step;
}
