/*
 * Serves a file range through one block buffer. take copies or skips bytes and nextBlock lends the
 * unread part in place; both call refill once next_ reaches filled_. open must succeed first. A
 * failed seek or read goes through fail, after which the range counts as used up.
 */
#include "siblings/shared/byte_range_input.h"

#include <cstring>

#include "host/host_file.h"

namespace {

constexpr uint32_t kBlockSize = 64 * 1024;

}  // namespace

Status ByteRangeInput::open(int32_t handle, uint32_t start, uint32_t end) {
    handle_ = handle;
    filePos_ = start;
    fileEnd_ = end > start ? end : start;
    const uint32_t range = fileEnd_ - filePos_;
    // An empty range still gets one byte, so the buffer is never asked for with size zero.
    capacity_ = range < kBlockSize ? (range ? range : 1) : kBlockSize;
    next_ = filled_ = 0;
    positioned_ = false;
    status_ = FLT_OK;
    return buffer_.allocate(capacity_) ? FLT_OK : FLT_ERR_NOMEM;
}

bool ByteRangeInput::fail(Status status) {
    // With no range left, later calls stop before touching the file, so status_ keeps the first
    // failure.
    fileEnd_ = filePos_;
    status_ = status;
    return false;
}

bool ByteRangeInput::refill() {
    next_ = filled_ = 0;
    if (filePos_ >= fileEnd_) return false;
    if (!positioned_ && !seekTo(handle_, filePos_)) return fail(FLT_ERR_SEEK);
    positioned_ = true;
    const uint32_t left = fileEnd_ - filePos_;
    const uint32_t asked = left < capacity_ ? left : capacity_;
    const uint32_t got = hostRead(handle_, buffer_.get(), asked);
    // A short block is dropped whole: filled_ stays 0 and none of its bytes are handed out.
    if (got < asked) return fail(FLT_ERR_READ);
    filled_ = asked;
    filePos_ += asked;
    return true;
}

uint32_t ByteRangeInput::take(uint8_t* to, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        if (next_ == filled_) {
            // A long skip moves the position instead of reading the bytes.
            const uint32_t rest = n - done;
            if (!to && rest > capacity_) {
                const uint32_t left = fileEnd_ - filePos_;
                const uint32_t step = rest < left ? rest : left;
                if (step == 0) break;
                filePos_ += step;
                // The file itself has not moved, so the next refill must seek to filePos_.
                positioned_ = false;
                done += step;
                continue;
            }
            if (!refill()) break;
        }
        const uint32_t avail = filled_ - next_;
        const uint32_t step = n - done < avail ? n - done : avail;
        if (to) std::memcpy(to + done, buffer_.get() + next_, step);
        next_ += step;
        done += step;
    }
    return done;
}

uint8_t* ByteRangeInput::nextBlock(uint32_t& size) {
    if (next_ == filled_ && !refill()) return nullptr;
    uint8_t* const block = buffer_.get() + next_;
    size = filled_ - next_;
    next_ = filled_;
    return block;
}
