// Buffered reading of a byte range of a host file: a sibling's input, read
// in blocks through the host from an absolute position of its own and never
// past the range's end (under a strip view the bytes after the strip belong
// to the TIFF file). A read that claims more bytes than were asked for (a
// file hook may) is believed only up to what was asked. The range lies
// inside the file, so a seek that fails or a read that comes back short
// ends the data as an I/O failure, which status() reports.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/host_block.h"

class ByteRangeInput {
public:
    // Reads [start, end) of the file open on `handle`. FLT_ERR_NOMEM when
    // the block buffer cannot be allocated.
    [[nodiscard]] Status open(int32_t handle, uint32_t start, uint32_t end);

    // FLT_OK; FLT_ERR_SEEK or FLT_ERR_READ once a seek or read inside the
    // range failed (the data ended there).
    Status status() const { return status_; }

    // Copies up to n bytes to `to` (null: skips them); returns how many
    // there were. Fewer than n only at the end of the range or of the file.
    [[nodiscard]] uint32_t take(uint8_t* to, uint32_t n);

    [[nodiscard]] bool nextByte(uint8_t& byte) {
        if (next_ == filled_ && !refill()) return false;
        byte = buffer_[next_++];
        return true;
    }

    // The unread bytes of the block buffer, refilled first when none are
    // left, handed over whole (the caller may change them in place): null
    // at the end of the data, else a pointer and `size` >= 1.
    [[nodiscard]] uint8_t* nextBlock(uint32_t& size);

private:
    bool refill();
    bool fail(Status status);

    HostBlock<uint8_t> buffer_;
    uint32_t capacity_ = 0;
    uint32_t next_ = 0;      // next unread byte of the buffer
    uint32_t filled_ = 0;    // bytes in the buffer
    uint32_t filePos_ = 0;   // file position of the byte after the buffer's
    uint32_t fileEnd_ = 0;
    int32_t handle_ = -1;
    bool positioned_ = false;  // the file stands at filePos_
    Status status_ = FLT_OK;
};
