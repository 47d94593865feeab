// The CCITT Modified Huffman codec of Compression 2: one-dimensional T.4
// coding of bilevel rows, each row a sequence of alternating white and black
// runs that starts with white, every row starting on a byte boundary, no
// end-of-line words.
//
// Decoding paints black as 1 bits and white as 0 bits, first pixel in the
// most significant bit. It reads its input either from one buffer that holds
// a whole strip, or as a stream through a fixed-size buffer that it refills
// from the file itself; both are described by the thread's context:
//
//   context.mode        1: streaming; any other value: whole strip
//   context.byteCount   bytes at decoder.input not yet consumed. The decoder
//                       never reads past them; on return it holds the bytes
//                       from the start of the next row on.
//   context.buffer,     streaming only: the buffer that decoder.input points
//   context.bufferSize  into and that refills go to
//   decoder.source      streaming only: the byte range the strip continues
//                       in (it puts FillOrder 2 bytes right as they arrive)
//
// In whole-strip mode every call starts at decoder.input, which it leaves
// alone; in streaming mode decoder.input is left at the start of the first
// row not decoded, so that the next call continues there.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "frame/thread_context.h"

class ByteRange;

struct MhDecoder {
    uint8_t* outRows;             // decoded rows, one after another at rowBytes
    uint8_t* input;               // first byte of compressed data (see above)
    uint32_t rowBytes;            // bytes per decoded row
    const uint8_t* whiteLengths;  // code lengths by code index
    const uint8_t* blackLengths;
    uint8_t* whiteLookup;         // 8192 entries: next 13 bits -> code index, 0xFF none
    uint8_t* blackLookup;
    uint32_t rowWidth;            // pixels per row
    ByteRange* source;            // streaming refills; null: none
};

// Sets the length pointers and allocates and builds both lookup tables.
// Returns 1, or FLT_ERR_NOMEM (nothing left allocated).
Status mhDecoderInit(MhDecoder& decoder);

// Releases the lookup tables (null-safe, idempotent).
void mhDecoderRelease(MhDecoder& decoder);

// Decodes up to maxRows rows into outRows (which must hold maxRows x
// rowBytes bytes) and returns the number of complete rows. Each row is
// cleared first; a run that would pass rowWidth is read to its terminating
// word and ends its row unpainted, and the row still counts. A word that is not in the tables (end-of-line, fill,
// damage) or input that ends inside a row ends the call at that row.
[[nodiscard]] int32_t mhDecodeRows(MhDecoder& decoder, uint32_t maxRows, ThreadContext& context);

struct MhEncoder {
    const uint8_t* rowBuffer;     // the row being encoded
    uint8_t* outBuffer;           // the caller's buffer
    uint32_t rowStride;           // bytes per input row, set by the caller
    uint16_t bitByte;             // output bits not yet stored, from the top down
    uint16_t bitsFree;            // free bits left in bitByte (8 = empty)
    uint16_t polarity;            // 0: white pixels are 0 bits; else white are 1 bits
    uint32_t width;               // pixels per row
    void* extraBuffer;            // a host block released by mhEncoderFinish, or null
    const uint8_t* whiteCounter;  // run-count tables chosen by polarity
    const uint8_t* blackCounter;
    uint32_t outCount;            // bytes stored in outBuffer so far (caller sets 0)
    uint32_t outCapacity;         // size of outBuffer, set by the caller
    uint32_t inputUsed;           // bytes of input the last call encoded (whole rows)
};

// How an encoding call ended: every row encoded, or the caller's buffer
// cannot take the next row (nothing of it is written; the bits of the rows
// before it that do not fill a byte wait in the encoder).
enum class MhEncoded { Done, NeedRoom };

// Bytes that `rows` rows of `width` pixels can take when coded, padded to
// whole bytes at the end: a buffer this size always takes them. 0 when the
// size passes 2^31 - 1.
uint32_t mhEncodedBound(uint32_t width, uint32_t rows);

// Stores width and polarity and chooses the run-count tables. Returns 1.
Status mhEncoderInit(MhEncoder& encoder, uint32_t width, uint32_t polarity);

// Encodes byteCount / rowStride rows from input, appending to outBuffer
// from outCount on. Rows inside one call are not padded; once every row is
// encoded the last byte is (Done). When the buffer cannot take the next
// row the call stops before it (NeedRoom): inputUsed says how much input
// was encoded; the caller empties the buffer (outCount = 0) and calls again
// with the rest. A row whose stride holds fewer than width pixels is
// completed with white. A buffer of mhEncodedBound(width, 1) bytes always
// takes a row; nothing is ever dropped.
MhEncoded mhEncodeRows(MhEncoder& encoder, const uint8_t* input, uint32_t byteCount);

// Releases extraBuffer. After a call that ended Done nothing is pending.
void mhEncoderFinish(MhEncoder& encoder);
