/*
 * Hands out a byte range of a host file from one block buffer, which refill replaces once next_
 * reaches filled_. filePos_ is the file offset just after the buffered bytes, so a long skip can
 * advance it without reading and clear positioned_ to make the next refill seek. The end of the
 * range and a failed access look alike to callers: both give fewer bytes.
 */
#include "siblings/private/private_input.h"

#include <cstring>

#include "host/host_file.h"

namespace {

constexpr uint32_t kBlockSize = 64 * 1024;

}  // namespace

Status PrivateInput::open(int32_t handle, uint32_t start, uint32_t end) {
    handle_ = handle;
    filePos_ = start;
    fileEnd_ = end > start ? end : start;
    const uint32_t range = fileEnd_ - filePos_;
    // At least 1, so an empty range still asks for a real buffer. A range of 1000 bytes gets a
    // 1000-byte block, one of 100000 gets 65536.
    capacity_ = range < kBlockSize ? (range ? range : 1) : kBlockSize;
    next_ = filled_ = 0;
    positioned_ = false;
    return buffer_.allocate(capacity_) ? FLT_OK : FLT_ERR_NOMEM;
}

bool PrivateInput::refill() {
    next_ = filled_ = 0;
    if (filePos_ >= fileEnd_) return false;
    if (!positioned_ && !seekTo(handle_, filePos_)) {
        // Closing the range here makes each later refill fail at once instead of seeking again.
        fileEnd_ = filePos_;
        return false;
    }
    positioned_ = true;
    const uint32_t left = fileEnd_ - filePos_;
    const uint32_t got = hostRead(handle_, buffer_.get(), left < capacity_ ? left : capacity_);
    if (got == 0 || got > capacity_) {
        // A read that fails ends the data: what follows counts as missing.
        fileEnd_ = filePos_;
        return false;
    }
    filled_ = got;
    filePos_ += got;
    return true;
}

uint32_t PrivateInput::take(uint8_t* to, uint32_t n) {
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
