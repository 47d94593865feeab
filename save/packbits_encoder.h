// The PackBits encoder of Compression 32773 pages: one row at a time, each
// row coded by itself, so that no run or literal crosses a row boundary.
//
// A run of 3 to 128 equal bytes becomes the header 1 - length (0xFE for 3,
// 0x81 for 128) and the byte; everything else goes into literals of 1 to
// 128 bytes behind the header length - 1. A literal ends where a run of
// three equal bytes begins, after 128 bytes, or at the row's end: pairs of
// equal bytes stay inside literals. The header 0x80 is never written.
//
// The core writes into the caller's memory and refuses, writing nothing,
// when the room is below packBitsBound; packBitsEncodeRow, the form the
// save driver calls, appends to a strip buffer and moves its position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/sizes.h"

// The most bytes a row of `count` bytes packs into: all literals,
// count + ceil(count / 128).
constexpr uint64_t packBitsBound(uint64_t count) { return count + ceilDiv(count, 128); }

struct PackBitsResult {
    uint32_t produced = 0;  // bytes written
    bool needRoom = false;  // room was below packBitsBound(count): nothing written
};

// Packs the `count` bytes of row into out, which holds `room` bytes.
PackBitsResult packBitsEncode(const uint8_t* row, uint32_t count, uint8_t* out, size_t room);

// Packs the row at *position and leaves *position just after it; false,
// with nothing written, when fewer than packBitsBound(count) bytes lie
// between *position and end. A row of 0 bytes writes nothing.
[[nodiscard]] bool packBitsEncodeRow(uint8_t** position, const uint8_t* end, const uint8_t* row,
                                     uint32_t count);
