/*
 * Drains the strip's buffer to the file; the first failure stays in status_, and later bytes are
 * dropped.
 */
#include "fax/bit_writer.h"

#include "codec/reverse_bits.h"
#include "host/host_kernel.h"

namespace fax {

void BitWriter::flush() {
    const uint32_t bytes = static_cast<uint32_t>(out_ - buffer_);
    // Rewound before any return, so put() has room even after a failure.
    out_ = buffer_;
    if (bytes == 0 || status_ != FLT_OK) return;
    if (reversed_) reverseBits(buffer_, bytes);
    // A total past 32 bits also counts as a failed write.
    if (hostWrite(handle_, buffer_, bytes) != bytes || written_ > 0xFFFFFFFFu - bytes) {
        status_ = FLT_ERR_WRITE;
        return;
    }
    written_ += bytes;
}

Status BitWriter::finish(uint32_t& written) {
    if (const uint32_t partial = pendingBits_ & 7) put(0, 8 - partial);
    // At most three bytes remain here; spill() leaves room for four.
    while (pendingBits_ >= 8) {
        pendingBits_ -= 8;
        *out_++ = static_cast<uint8_t>(pending_ >> pendingBits_);
    }
    flush();
    written = written_;
    return status_;
}

}  // namespace fax
