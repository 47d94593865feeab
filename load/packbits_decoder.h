// PackBits rows: one stored row at a time, decoded straight from the
// staging buffer of a byte range into the caller's row.
//
// A control byte n of 0..127 is followed by n + 1 literal bytes; 129..255 by
// one byte repeated 257 - n times; 128 does nothing. Runs and literals are
// not cut at the row's end: what they produce beyond it is dropped, and the
// next row starts at the next control byte.
#pragma once

#include <cstdint>

#include "host/byte_range.h"

// Decodes one row from the range's staged bytes (a ByteRange with a
// staging buffer) until `wanted` bytes of `output` are written, and
// answers the compressed bytes it took (control bytes included). Never
// writes past output[wanted - 1]. When the range ends (or fails: its
// status says so) inside the row, the rest of the row is set to 0.
[[nodiscard]] uint64_t unpackBitsRow(uint8_t* output, uint32_t wanted, ByteRange& input);
