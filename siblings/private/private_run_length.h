// The run-length coding of one row of a private file (coding 1): literal
// runs of 1..128 bytes led by 0x00..0x7F, repeat runs of 2..129 bytes led
// by 0x80..0xFF, the runs of a row ending exactly at the row's end.
#pragma once

#include <cstdint>

// The most bytes encodeRunLength writes for a row of `size` bytes: every
// 128 literals cost one control byte.
constexpr uint64_t runLengthBound(uint64_t size) { return size + (size + 127) / 128; }

// Codes the row into `out` (room for runLengthBound(size) bytes) and
// answers the bytes written.
uint32_t encodeRunLength(const uint8_t* row, uint32_t size, uint8_t* out);
