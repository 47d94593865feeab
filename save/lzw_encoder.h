// The LZW encoder of Compression 5 pages: a page's rows become one code
// stream, the page's single strip.
//
// Code stream: Clear (256) first, then the codes of the longest strings
// already in the table, EndOfInformation (257) last; codes most
// significant bit first, 9 to 12 bits wide, the width growing one code
// early (the first 10-bit code is the one written after code 511 was
// assigned); first free code 258, the last one assigned 4093, after which
// the table starts again behind a Clear written at the old width. Every
// 10000 input bytes (counted from the last reset) the compression ratio is
// compared with the best one seen since the reset; when it stopped
// improving the table starts again too. The rows are encoded as they are:
// no predictor.
//
// EndOfInformation is written at the width a decoder reads it: when the
// last string's code leaves the decoder's table one entry short of the
// next width (next free code 511, 1023 or 2047), the decoder has grown its
// width after that code, so the end code is written one bit wider.
//
// Two layers:
// - the core (lzwEncode, lzwEncodeEnd) writes whole bytes into the
//   caller's memory and stops when fewer than kLzwMinRoom bytes are left,
//   saying so; lzwEncodeBound gives a room that always fits;
// - the page layer (lzwStart ... lzwFinish) runs the core over the save
//   driver's output buffer and hands each full buffer to a ByteSink, the
//   driver's file writer. It never writes to a file itself.
#pragma once

#include <cstdint>

#include "frame/status.h"

// Where an encoder's finished bytes go. The save driver connects it to its
// file writer. A sink takes every byte it is given or answers why not
// (FLT_ERR_WRITE for a short write); it is never handed 0 bytes.
struct ByteSink {
    Status (*write)(void* context, const uint8_t* bytes, uint32_t count) = nullptr;
    void* context = nullptr;
};

constexpr uint32_t kLzwMinWidth = 9;
constexpr uint32_t kLzwMaxWidth = 12;
// The code whose assignment fills the table and forces a Clear.
constexpr uint32_t kLzwTableFull = 4094;
// Input bytes between two examinations of the compression ratio.
constexpr uint32_t kLzwCheckGap = 10000;
// Slots of the string table: a power of two. At most 3836 strings live in
// it; eight slots for each keeps the linear probe to about one step, which
// costs less than the smaller table's better cache hits (measured).
constexpr uint32_t kLzwHashBits = 15;
constexpr uint32_t kLzwHashSlots = 1u << kLzwHashBits;
// The core writes nothing into fewer bytes than this.
constexpr uint32_t kLzwMinRoom = 8;

// The state of one page's stream.
struct LzwWriterState {
    // The string table. A slot holds (key << 12) | code, all ones when
    // empty; a string's key is (next byte << 12) | prefix code, unique
    // because codes stay below 4094.
    uint32_t slots[kLzwHashSlots];
    // For each code, the extension met last: (byte << 16) | its code, all
    // ones when none. A cache in front of the table.
    uint32_t recentChild[4096];
    int32_t prefix;       // code of the string matched so far; -1 before the first byte
    uint32_t width;       // current code width, 9..12
    uint32_t maxCode;     // 2^width - 1
    uint32_t nextCode;    // code of the next new string; 258 after a reset
    int32_t checkpoint;   // bytesIn at which the ratio is next examined
    int32_t ratio;        // best ratio since the last reset
    int32_t bytesIn;      // input bytes since the last reset
    int32_t bitsOut;      // code bits written since the last reset
    // Code bits not yet in whole output bytes: the low `pendingCount` bits
    // of `pendingBits`, oldest first (fewer than 32).
    uint64_t pendingBits;
    uint32_t pendingCount;
};

// ---- The core ----

struct LzwProgress {
    uint32_t consumed = 0;  // input bytes encoded
    uint32_t produced = 0;  // output bytes written
    bool needRoom = false;  // stopped early: fewer than kLzwMinRoom bytes of room remained
};

// Starts a stream: an empty table, 9-bit codes, nothing pending.
void lzwEncoderReset(LzwWriterState& state);

// Encodes as many of the n input bytes as the room allows, writing whole
// bytes to out (room bytes). The string being matched carries over to the
// next call, so the calls of a page form one stream. With room of at least
// lzwEncodeBound(n) every byte is taken.
LzwProgress lzwEncode(LzwWriterState& state, const uint8_t* input, uint32_t n, uint8_t* out,
                      uint32_t room);

// Ends the stream: the last string's code, EndOfInformation and the last
// byte padded with zero bits. Writes nothing and says needRoom when room is
// below kLzwMinRoom. The state then starts a new stream on its next byte.
LzwProgress lzwEncodeEnd(LzwWriterState& state, uint8_t* out, uint32_t room);

// Room with which lzwEncode takes all of n bytes: every byte adds at most
// one code and one Clear (24 bits), and the pending bits come out too.
constexpr uint64_t lzwEncodeBound(uint64_t n) { return (n * 24 + 31) / 32 * 4 + kLzwMinRoom; }

// ---- The page layer ----

// The save driver's output buffer and where its bytes go.
struct LzwParameters {
    uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    uint32_t bytesInUse = 0;    // bytes of the buffer not yet handed to the sink
    ByteSink sink;
    uint32_t bytesWritten = 0;  // bytes the sink took: the strip's byte count
    // The first failure of the sink; every later call answers it and
    // writes nothing more.
    Status failure = FLT_OK;
};

// Output buffer sizes: the first one tried, and the smallest.
constexpr uint32_t kLzwOutputSize = 61440;
constexpr uint32_t kLzwSmallestOutputSize = 1920;

// Allocates the output buffer through the host: 61440 bytes, or half as
// many as long as that fails, down to 1920 (FLT_ERR_NOMEM below that).
// Sets buffer and bufferSize, and bytesInUse to 0.
Status lzwAllocateOutput(LzwParameters& params);
// Frees the output buffer (none is allowed).
void lzwReleaseOutput(LzwParameters& params);

// Starts the page's stream. A null *state gets a new block from the host
// (FLT_ERR_NOMEM when it cannot); a non-null one is reused. A buffer that
// is missing or smaller than kLzwMinRoom is FLT_ERR_PARAMETER.
Status lzwStart(LzwParameters& params, LzwWriterState** state);

// Encodes one row (or any run of bytes) of the page; full buffers go to
// the sink. FLT_OK, or the sink's failure.
Status lzwCompressBytes(LzwParameters& params, const uint8_t* bytes, uint32_t count,
                        LzwWriterState& state);

// Ends the stream and hands every byte left to the sink. FLT_OK, or the
// sink's failure.
Status lzwFinish(LzwParameters& params, LzwWriterState& state);

// Places one code at the current width. FLT_OK, or the sink's failure.
Status lzwPutCode(LzwParameters& params, uint32_t code, LzwWriterState& state);

// Empties the table: next code 258, ratio and counts 0; the width and the
// checkpoint stay.
void lzwResetTable(LzwWriterState& state);

// Releases a state made by lzwStart (null is allowed).
void lzwReleaseEncoder(LzwWriterState* state);
