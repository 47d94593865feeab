// The compressed bits of one strip, first bit most significant: a 64-bit
// window in front of the strip's bytes, refilled eight bytes at a time from
// the strip input's buffer and, when that runs out, from the next chunk.
//
// The window holds bits() valid bits from its top down. Below them it holds
// either zeros or the true stream bits that follow (a whole-word load may
// take a few bits it does not count; loading them again by OR changes
// nothing). Once the strip has no more bytes, everything below the valid
// bits is zero, so a word looked up there is only taken when it lies
// wholly within the valid bits.
#pragma once

#include <cstdint>
#include "fax/big_endian.h"
#include "fax/strip_input.h"

namespace fax {

class BitReader {
public:
    explicit BitReader(StripInput& input) : input_(&input) {}

    // Forgets what is buffered; the next bits come from the input's strip.
    void restart() {
        window_ = 0;
        bits_ = 0;
        next_ = end_ = nullptr;
        exhausted_ = false;
    }

    // Makes at least n (at most 56) bits valid while the strip has them;
    // the window never holds more than 63.
    void need(uint32_t n) {
        if (bits_ >= n) return;
        if (end_ - next_ >= 8) {
            window_ |= loadBigEndian(next_) >> bits_;
            next_ += (63 - bits_) >> 3;
            bits_ |= 56;
        } else {
            *this = refilled(*this);
        }
    }

    uint32_t bits() const { return static_cast<uint32_t>(bits_); }
    uint64_t window() const { return window_; }
    // The next n bits (1..32) as a number, first bit most significant.
    uint32_t peek(uint32_t n) const { return static_cast<uint32_t>(window_ >> (64 - n)); }
    // Drops n bits; n must not exceed bits().
    void consume(uint32_t n) {
        window_ <<= n;
        bits_ -= n;
    }

    // Zero bits at the front of the window, at most bits().
    uint32_t leadingZeros() const {
        const uint32_t zeros = window_ == 0 ? 64u : static_cast<uint32_t>(__builtin_clzll(window_));
        return zeros < bits_ ? zeros : static_cast<uint32_t>(bits_);
    }

private:
    // The last bytes of a chunk one at a time, then the next chunk. Taken
    // and given back by value, so that a reader held in locals keeps them.
    __attribute__((noinline)) static BitReader refilled(BitReader r) {
        for (;;) {
            while (r.bits_ < 56 && r.next_ != r.end_) {
                r.window_ |= static_cast<uint64_t>(*r.next_++) << (56 - r.bits_);
                r.bits_ += 8;
            }
            if (r.bits_ >= 56 || r.exhausted_) return r;
            const uint32_t got = r.input_->nextChunk();
            if (got == 0) {
                r.exhausted_ = true;
                return r;
            }
            r.next_ = r.input_->buffer();
            r.end_ = r.next_ + got;
        }
    }

    StripInput* input_;
    uint64_t window_ = 0;
    // 64 bits wide, so that no store to a row's (32-bit) elements can alias it.
    uint64_t bits_ = 0;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool exhausted_ = false;
};

}  // namespace fax
