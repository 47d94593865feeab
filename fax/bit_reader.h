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
#include <cstring>

#include "fax/strip_input.h"

namespace fax {

class BitReader {
public:
    explicit BitReader(StripInput& input) : input_(input) {}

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
            refill();
        }
    }

    uint32_t bits() const { return bits_; }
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
        return zeros < bits_ ? zeros : bits_;
    }

private:
    static uint64_t loadBigEndian(const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        return v;
    }

    // The last bytes of a chunk one at a time, then the next chunk.
    __attribute__((noinline)) void refill() {
        for (;;) {
            while (bits_ < 56 && next_ != end_) {
                window_ |= static_cast<uint64_t>(*next_++) << (56 - bits_);
                bits_ += 8;
            }
            if (bits_ >= 56 || exhausted_) return;
            const uint32_t got = input_.nextChunk();
            if (got == 0) {
                exhausted_ = true;
                return;
            }
            next_ = input_.buffer();
            end_ = next_ + got;
        }
    }

    StripInput& input_;
    uint64_t window_ = 0;
    uint32_t bits_ = 0;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool exhausted_ = false;
};

}  // namespace fax
