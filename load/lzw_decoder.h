// The LZW decoder of Compression 5 pages: turns a strip's code stream into
// as many bytes as its caller asks for, keeping its place between calls.
//
// Code stream: 256 Clear, 257 EndOfInformation, literals 0..255, first free
// code 258; 9 bits after the start and after every Clear; codes most
// significant bit first, or least significant bit first in old-style
// streams (a strip beginning 00 and then a byte with bit 0 set). The width
// grows one code early (when the next free code passes 2^width - 2, or
// 2^width - 1 old-style); a growth to 13 bits or more is taken in a wide
// step: the next code is read one bit short, doubled, and completed by one
// more bit. Old-style streams stay at 12 bits. Entries are added while the
// next free code is below 8191.
//
// Damaged streams are decoded, never reported: a code that is not yet in
// the table is the previous string plus the last first byte; a code beyond
// the next free code ends the stream like EndOfInformation; a string longer
// than the string stack keeps its last kLzwStackSize bytes; an entry whose
// prefix is not a table string (a stream without Clear, a Clear followed
// by a code above 255) ends its string there. When a stream ends before
// the bytes asked for, the rest is filled with the last first byte.
//
// Speed: each table string that the stream builds regularly (a table
// string plus one byte) is found whole in a window of recent output and
// copied at once, in a loop made for each code width that reads its codes
// from a 64-bit bit buffer refilled by words and writes each entry one code
// early, from the string just decoded; the string stack is only walked for
// strings outside the window and for the damaged cases above. Both give
// the same bytes.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "frame/thread_context.h"

// Unread strip bytes of a page stored as one strip: the whole file from
// the strip's offset on.
constexpr uint32_t kLzwUnlimited = 0xFFFFFFFFu;
// The input buffer holds this many bytes beyond its size (ThreadContext
// word 2): a code read at the refill limit never leaves the block.
constexpr uint32_t kLzwSpareBytes = 4;

constexpr uint32_t kLzwClear = 256;
constexpr uint32_t kLzwEnd = 257;
constexpr uint32_t kLzwFirstFree = 258;
constexpr uint32_t kLzwTableLimit = 8191;  // entries are added below this code
constexpr uint32_t kLzwStackSize = 4905;   // longest string produced whole
constexpr uint32_t kLzwWindowSize = 262144;

// The strip being decoded. The buffer and the size the refill uses come
// from the ThreadContext (words 1 and 2); the buffer is that size plus
// kLzwSpareBytes. Refills read through `source`.
class ByteRange;

struct LzwInput {
    ThreadContext* context = nullptr;
    ByteRange* source = nullptr;  // where refills come from (the strip's byte range)
    uint32_t bytesInBuffer = 0;
    uint32_t unreadBytes = 0;   // strip bytes still in the file; kLzwUnlimited
    bool reversedBits = false;  // FillOrder 2: bytes are bit-reversed as they are read
    // Several strips: once the strip's stream has ended, every later call
    // until the next lzwInitDecoder only fills. A page of one strip reads
    // on past an EndOfInformation instead.
    bool endIsFinal = false;
};

enum : uint16_t {
    LZW_PENDING = 0x1,     // decoded bytes are waiting for the next call
    LZW_OLD_STYLE = 0x2,   // least significant bit first
    LZW_WIDE_STEP = 0x4,   // the next code completes a growth past 12 bits
    LZW_ENDED = 0x8,       // the stream ended (with LzwInput::endIsFinal)
};

// One table string: its prefix code, and where the window holds it.
struct LzwEntry {
    uint32_t position;  // window index of its first byte; kLzwNowhere: not there
    uint16_t length;    // 0: not a regular string (decoded by the stack walk)
    uint16_t prefix;    // code of the string without its last byte; 0xFFFF: none
};

constexpr uint32_t kLzwNowhere = 0xFFFFFFFFu;
// Window indices: the 256 literal bytes, then decoded bytes from
// kLzwWindowStart on (far enough that no string reaches back before 0).
constexpr uint32_t kLzwWindowStart = 256 + kLzwStackSize;

struct LzwReaderState {
    int32_t previousCode;     // -1 after initialisation
    uint16_t flags;           // LZW_*
    uint16_t width;           // current code width
    uint32_t threshold;       // the width grows when the next free code exceeds it
    uint64_t bitPosition;     // next code's first bit in the input buffer
    int64_t bitLimit;         // bytes in the buffer * 8 - 12
    int64_t refillLimit;      // beyond it the buffer is refilled before a read
    uint32_t nextFreeCode;
    int32_t lastFirstByte;    // -1 after initialisation
    // The previous code's string in the window (length 0: not regular).
    uint32_t previousPosition;
    uint32_t previousLength;
    // Decoded bytes from `delivered` to `windowEnd` are not yet handed out.
    uint32_t windowEnd;
    uint32_t delivered;
    LzwEntry entries[kLzwTableLimit + 1];
    // Last bytes of the strings the window does not hold (the walk reads
    // the others from the window).
    uint8_t suffix[kLzwTableLimit + 1];
    uint8_t stack[kLzwStackSize];
    uint8_t window[kLzwWindowStart + kLzwWindowSize + kLzwStackSize + 64];
};

// 1 when at least 12 unread bits are in the buffer (refilling it from the
// file first when the strip has bytes left and fewer than 16 bits remain),
// 0 when the strip has no more.
int32_t lzwRefill(LzwInput& input, LzwReaderState& state);

// The next code at the current width, or 257 when lzwRefill answers 0.
uint32_t lzwReadCode(LzwInput& input, LzwReaderState& state);

// Starts the strip whose first bytes the input buffer holds. Allocates the
// state block when *state is null: FLT_OK, or FLT_ERR_NOMEM.
Status lzwInitDecoder(LzwInput& input, LzwReaderState** state);

// Writes exactly n bytes to output: pending bytes of the previous call
// first. Always FLT_OK.
Status lzwDecodeBytes(LzwInput& input, uint8_t* output, uint32_t n, LzwReaderState& state);

// Releases the state block (null is allowed).
void lzwReleaseDecoder(LzwReaderState* state);
