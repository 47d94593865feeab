// PackBits rows: one stored row at a time from a fixed buffer of compressed
// bytes that is refilled from the file wherever the file position stands.
//
// A control byte n of 0..127 is followed by n + 1 literal bytes; 129..255 by
// one byte repeated 257 - n times; 128 does nothing. Runs and literals are
// not cut at the row's end: what they produce beyond it is dropped, and the
// next row starts at the next control byte.
#pragma once

#include <cstdint>

// Bytes of the compressed-data buffer: one serves a whole page.
constexpr uint32_t kPackBitsBufferSize = 0x7FFF;

// The compressed-data buffer and where decoding stands in it. Bytes
// [position, filled) are still to be decoded; position == filled means the
// buffer is used up and the next byte comes from a refill at the file's
// current position.
struct PackBitsInput {
    int32_t handle = -1;
    uint8_t* buffer = nullptr;  // kPackBitsBufferSize bytes
    uint32_t position = 0;
    uint32_t filled = 0;
    bool reverse = false;       // bit-reverse the compressed bytes as they arrive
    bool exhausted = false;     // a refill read nothing: no more data until the next move
    // Where the buffered bytes came from: buffer[0] is file byte
    // bufferStart and the file stands at bufferStart + filled. Unknown
    // (false) until the first move.
    bool placed = false;
    uint32_t bufferStart = 0;
};

// Decodes until `wanted` bytes of `output` are written, and answers the
// compressed bytes it took (control bytes included). Never writes past
// output[wanted - 1]. When a refill reads nothing the rest of the row is
// set to 0 and the input stays exhausted until the next move; it never
// fails.
uint64_t unpackBitsRow(uint8_t* output, uint32_t wanted, PackBitsInput& input);

// Continues decoding at file offset `offset`: from the buffered bytes when
// they reach it (strips that follow each other in the file need no seek
// and no second read), otherwise after a seek that discards them. A seek
// that fails leaves the input exhausted: no bytes from a wrong place.
void moveInputTo(PackBitsInput& input, uint32_t offset);
