// The one writer of files: every byte the module puts into a file goes
// through here. Writes address absolute positions (the writer seeks before
// each one, so nothing relies on where an earlier call left the file), a
// value written earlier can be patched in place, and multi-byte values go
// out in the file's byte order. Every result says what happened: a short
// write is FLT_ERR_WRITE, a seek that does not land is FLT_ERR_SEEK.
#pragma once

#include <cstdint>

#include "frame/status.h"

class FileWriter {
public:
    FileWriter(int32_t handle, bool bigEndian, uint32_t position = 0)
        : handle_(handle), bigEndian_(bigEndian), position_(position) {}

    int32_t handle() const { return handle_; }
    bool bigEndian() const { return bigEndian_; }

    // Where the next write goes.
    uint32_t position() const { return position_; }
    void moveTo(uint32_t position) { position_ = position; }

    // Writes n bytes at the position and moves past them. A write that would
    // end beyond what a signed 32-bit file offset can address is refused
    // (FLT_ERR_WRITE) before anything is written.
    [[nodiscard]] Status write(const void* data, uint32_t n);
    [[nodiscard]] Status writeAt(uint32_t position, const void* data, uint32_t n);
    [[nodiscard]] Status writeZeros(uint32_t n);
    // One zero byte when the position is odd, so that the next value starts
    // at an even offset.
    [[nodiscard]] Status padToEven();

    // 16- and 32-bit numbers in the file's byte order.
    [[nodiscard]] Status write16(uint16_t value);
    [[nodiscard]] Status write32(uint32_t value);
    [[nodiscard]] Status patch16(uint32_t position, uint16_t value);
    [[nodiscard]] Status patch32(uint32_t position, uint32_t value);

    // count values of a TIFF field type, held in host order, written in the
    // file's order. The caller's values are never changed: a big-endian file
    // gets them through a converted copy, a piece at a time.
    [[nodiscard]] Status writeValues(const void* values, uint16_t type, uint32_t count);

    // Moves the position to the end of the file and reports it there.
    [[nodiscard]] Status seekToEnd(uint32_t& end);

    // The number in the file's byte order, into memory.
    void encode16(uint8_t* at, uint16_t value) const;
    void encode32(uint8_t* at, uint32_t value) const;

private:
    int32_t handle_;
    bool bigEndian_;
    uint32_t position_;
};
