// The one reader of byte ranges of a host file: the strips and tiles of a
// page for every strip reader, and the refills of every decoder.
//
//   ByteRange range;
//   range.attach(handle, fileSize);        // nothing at or past fileSize is read
//   Status s = range.stage(256 * 1024);    // optional: block reads through a staging buffer
//   range.select(offset, offset + count);  // the bytes to serve next
//   n = range.take(row, rowBytes);         // copies; or window()/advance() to decode in place
//   if (range.status() != FLT_OK) ...      // FLT_ERR_SEEK or FLT_ERR_READ
//
// The range keeps an absolute position of its own and seeks before every
// read, so it never relies on where an earlier call (its own or anyone
// else's) left the file. It never serves a byte outside the selected range
// and never reads at or past the end of the file. A read that delivers more
// than asked (a file hook may claim so) is believed only up to what was
// asked; one that delivers less, for bytes that lie inside the file, is an
// I/O failure: the range then ends for good with FLT_ERR_READ (FLT_ERR_SEEK
// for a seek that fails), so that nothing is ever decoded from bytes that
// did not arrive. Bytes missing because the file really ends early are not
// a failure: the range just ends there.
//
// With a staging buffer each read fills as much of it as the range (or its
// read-ahead) allows; selecting a range whose first byte is already staged
// (strips that follow each other in the file) reads nothing again. Without one,
// take() reads straight into the caller's buffer: that is how decoders
// with buffers of their own refill.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/host_block.h"

class ByteRange {
public:
    ByteRange() = default;
    ByteRange(const ByteRange&) = delete;
    ByteRange& operator=(const ByteRange&) = delete;

    // The file, and its size: no read reaches at or past fileEnd.
    void attach(int32_t handle, uint32_t fileEnd);

    // Allocates a staging buffer of `capacity` bytes (at least 1) for block
    // reads. FLT_ERR_NOMEM when the host refuses.
    [[nodiscard]] Status stage(uint32_t capacity);

    // Serves [start, end) next (both cut at the file's end). A block read
    // that starts before `readAhead` reaches as far as it, not further
    // (also past `end`, for bytes the caller knows it wants next: the
    // strips that follow in the file); one that starts at or after it
    // reaches as far as `end`. readAhead 0: up to `end`.
    void select(uint32_t start, uint32_t end, uint32_t readAhead = 0);

    // FillOrder 2: every byte served is bit-reversed.
    void reverseBitOrder(bool on) { reversed_ = on; }

    // Copies up to n bytes of the range to `to` and answers how many; fewer
    // only at the range's end or after a failure.
    [[nodiscard]] uint32_t take(uint8_t* to, uint32_t n);

    // Passes over up to n bytes without reading them; answers how many.
    [[nodiscard]] uint32_t skip(uint32_t n);

    // The staged bytes not yet served, reading the next block when none
    // are left; `available` is 0 at the range's end or after a failure.
    // Needs a staging buffer.
    [[nodiscard]] const uint8_t* window(uint32_t& available);
    // Marks n bytes of the last window served (n <= its available).
    void advance(uint32_t n) { position_ += n; }

    // The next byte through the window; false at the range's end or after a
    // failure. Needs a staging buffer.
    [[nodiscard]] bool takeByte(uint8_t& byte) {
        uint32_t available;
        const uint8_t* next = window(available);
        if (available == 0) return false;
        byte = *next;
        advance(1);
        return true;
    }

    // FLT_OK, or the failure that ended the range.
    Status status() const { return status_; }
    bool failed() const { return status_ != FLT_OK; }
    // Absolute file position of the next byte served.
    uint32_t position() const { return position_; }
    // Bytes of the selected range not yet served.
    uint32_t remaining() const { return end_ - position_; }

private:
    [[nodiscard]] uint32_t readBlock(uint8_t* to, uint32_t position, uint32_t n);
    bool refill();
    uint32_t stagedAvailable() const;

    int32_t handle_ = -1;
    uint32_t fileEnd_ = 0;
    uint32_t position_ = 0;
    uint32_t end_ = 0;
    uint32_t readAhead_ = 0;
    HostBlock<uint8_t> staging_;
    uint32_t capacity_ = 0;
    uint32_t stagedStart_ = 0;  // file position of staging_[0]
    uint32_t staged_ = 0;       // bytes staged
    Status status_ = FLT_OK;
    bool reversed_ = false;
};
