// The coded bits of one strip, first bit most significant, gathered in a
// 64-bit accumulator, stored four bytes at a time into a buffer of the
// encoder's and written to the file at its current position whenever the
// buffer fills. FillOrder 2 bytes are reversed as they are written.
#pragma once

#include <cstdint>

#include "frame/status.h"

namespace fax {

class BitWriter {
public:
    // capacity: at least 8 bytes.
    BitWriter(int32_t handle, uint8_t* buffer, uint32_t capacity, bool reversed)
        : handle_(handle), buffer_(buffer), out_(buffer), limit_(buffer + capacity - 4),
          reversed_(reversed) {}

    // Appends the low `length` bits of value (length 0..25).
    void put(uint32_t value, uint32_t length) {
        pending_ = (pending_ << length) | value;
        pendingBits_ += length;
        if (pendingBits_ >= 32) spill();
    }

    // Bits written so far, modulo 8: where the next bit falls in its byte.
    uint32_t bitInByte() const { return pendingBits_ & 7; }

    // Pads the last byte with zeros, writes what is left and gives the
    // number of bytes written in all. FLT_OK, or FLT_ERR_WRITE when the
    // file took fewer bytes than it was given (also for an earlier write).
    [[nodiscard]] Status finish(uint32_t& written);

    // FLT_ERR_WRITE once a write fell short; further bits are dropped.
    Status status() const { return status_; }

private:
    void spill() {
        pendingBits_ -= 32;
        const uint32_t word = static_cast<uint32_t>(pending_ >> pendingBits_);
        out_[0] = static_cast<uint8_t>(word >> 24);
        out_[1] = static_cast<uint8_t>(word >> 16);
        out_[2] = static_cast<uint8_t>(word >> 8);
        out_[3] = static_cast<uint8_t>(word);
        out_ += 4;
        if (out_ > limit_) flush();
    }
    void flush();

    int32_t handle_;
    uint8_t* buffer_;
    uint8_t* out_;
    uint8_t* limit_;
    bool reversed_;
    uint64_t pending_ = 0;
    uint32_t pendingBits_ = 0;  // below 32 between calls
    uint32_t written_ = 0;
    Status status_ = FLT_OK;
};

}  // namespace fax
