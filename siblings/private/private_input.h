// Buffered reading of a byte range of a host file: the rows of a private
// file, read in blocks through the host and never past the range's end
// (under a strip view the bytes after the strip belong to the TIFF file).
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/host_block.h"

class PrivateInput {
public:
    // Reads [start, end) of the file open on `handle`. FLT_ERR_NOMEM when
    // the block buffer cannot be allocated.
    Status open(int32_t handle, uint32_t start, uint32_t end);

    // Copies up to n bytes to `to` (null: skips them); returns how many
    // there were. Fewer than n only at the end of the range or of the file.
    uint32_t take(uint8_t* to, uint32_t n);

    bool nextByte(uint8_t& byte) {
        if (next_ == filled_ && !refill()) return false;
        byte = buffer_[next_++];
        return true;
    }

private:
    bool refill();

    HostBlock<uint8_t> buffer_;
    uint32_t capacity_ = 0;
    uint32_t next_ = 0;      // next unread byte of the buffer
    uint32_t filled_ = 0;    // bytes in the buffer
    uint32_t filePos_ = 0;   // file position of the byte after the buffer's
    uint32_t fileEnd_ = 0;
    int32_t handle_ = -1;
    bool positioned_ = false;  // the file stands at filePos_
};
