// The bytes of one strip, read in chunks into a buffer of the decoder's:
// each chunk is read at an absolute position of its own, never past the
// strip's last byte, and a read that claims more than it was asked for is
// believed only up to what was asked. FillOrder 2 bytes are put in order
// as they arrive.
#pragma once

#include <cstdint>

#include "frame/status.h"

namespace fax {

class StripInput {
public:
    StripInput(int32_t handle, uint8_t* buffer, uint32_t capacity, bool reversed)
        : handle_(handle), buffer_(buffer), capacity_(capacity), reversed_(reversed) {}

    // Starts on the strip of `count` bytes at `offset`.
    void start(uint32_t offset, uint32_t count);

    // Reads the next chunk into the buffer and answers its length: 0 at the
    // strip's end or when a seek or read failed (status() says which).
    [[nodiscard]] uint32_t nextChunk();

    const uint8_t* buffer() const { return buffer_; }
    // FLT_OK, FLT_ERR_SEEK or FLT_ERR_READ.
    Status status() const { return status_; }

private:
    int32_t handle_;
    uint8_t* buffer_;
    uint32_t capacity_;
    bool reversed_;
    uint32_t position_ = 0;
    uint32_t remaining_ = 0;
    Status status_ = FLT_OK;
};

}  // namespace fax
