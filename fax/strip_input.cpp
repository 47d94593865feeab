#include "fax/strip_input.h"

#include "codec/reverse_bits.h"
#include "host/host_file.h"

namespace fax {

void StripInput::start(uint32_t offset, uint32_t count) {
    position_ = offset;
    remaining_ = count;
}

uint32_t StripInput::nextChunk() {
    if (remaining_ == 0 || status_ != FLT_OK) return 0;
    if (!seekTo(handle_, position_)) {
        status_ = FLT_ERR_SEEK;
        return 0;
    }
    const uint32_t wanted = remaining_ < capacity_ ? remaining_ : capacity_;
    uint32_t got = hostRead(handle_, buffer_, wanted);
    if (got > wanted) got = wanted;
    if (got < wanted) {
        // The driver cut every strip to the file's end: bytes missing from
        // inside the strip are a failed read, not damaged data.
        status_ = FLT_ERR_READ;
        return 0;
    }
    if (reversed_) reverseBits(buffer_, got);
    position_ += got;
    remaining_ -= got;
    return got;
}

}  // namespace fax
