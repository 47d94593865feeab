#include "codec/modified_huffman.h"

#include <cstring>

#include "codec/modified_huffman_tables.h"
#include "host/byte_range.h"
#include "host/sizes.h"
#include "host/host_kernel.h"

namespace {

constexpr uint32_t kLookupSize = 1u << kMhLongestCode;  // 8192
constexpr uint8_t kNoCode = 0xFF;
constexpr uint32_t kWindowShift = 64 - kMhLongestCode;
constexpr uint32_t kStreamingMode = 1;

static_assert(kMhCodeCount < kNoCode, "code indices must leave 0xFF free");

// ---------------------------------------------------------------------------
// Decoding

// Entry p (13 bits, first bit most significant) holds the index of the word
// that p begins with. The words are prefix-free, so the ranges never overlap.
void buildLookup(uint8_t* lookup, const MhCode (&codes)[kMhCodeCount]) {
    std::memset(lookup, kNoCode, kLookupSize);
    for (uint32_t i = 0; i < kMhCodeCount; ++i) {
        uint32_t span = 1u << (kMhLongestCode - codes[i].length);
        std::memset(lookup + codes[i].value * span, static_cast<int>(i), span);
    }
}

inline uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// The compressed input: a bit window in front of the bytes [next, end) not
// yet loaded. The window holds `bits` valid bits from its top down; the bits
// below them are either zero or the true stream bits that follow, because a
// load never reaches past `end` - so loading those bytes again by OR is
// harmless.
struct Input {
    uint8_t* next;
    uint8_t* end;
    uint64_t window;
    uint32_t bits;
    uint8_t* rowStart;      // first byte of the row being decoded
    bool rowStartHeld;      // rowStart still addresses that row (a refill may drop it)
    bool exhausted;         // streaming: the file had nothing more during this call
    ThreadContext* stream;  // null when the whole strip is in memory
    ByteRange* source;      // streaming: where refills come from
};

// The byte that holds the next unread bit.
inline uint8_t* currentByte(const Input& in) { return in.next - (in.bits + 7) / 8; }

// Streaming refill, called with every buffered byte loaded into the window.
// Keeps the bytes from the current row's start (when they take at most half
// the buffer, so that a failing row can be resumed where it began) or else
// from the byte holding the next unread bit (at most 2 bytes, since the
// window is nearly empty), moves them to the front and reads the file after
// them. Returns false when the file gives nothing.
bool refillFromFile(Input& in) {
    ThreadContext& context = *in.stream;
    uint8_t* buffer = context.buffer;
    uint32_t size = context.bufferSize;
    uint8_t* keep = currentByte(in);
    if (in.rowStartHeld && static_cast<size_t>(in.end - in.rowStart) <= size / 2) {
        keep = in.rowStart;
    }
    in.rowStartHeld = in.rowStartHeld && in.rowStart >= keep;
    uint32_t kept = static_cast<uint32_t>(in.end - keep);
    if (kept >= size) return false;
    std::memmove(buffer, keep, kept);
    uint32_t room = size - kept;
    const uint32_t got = in.source ? in.source->take(buffer + kept, room) : 0;
    if (in.rowStartHeld) in.rowStart = buffer + (in.rowStart - keep);
    in.next = buffer + kept;
    in.end = in.next + got;
    return got != 0;
}

// Slow path of ensureBits: the last few bytes of the buffer one at a time,
// then (streaming) refills. With the input at its end the window is left
// short, its missing bits zero; a word is only accepted if it lies wholly
// within the valid bits.
__attribute__((noinline)) void topUp(Input& in) {
    for (;;) {
        while (in.bits <= 56 && in.next != in.end) {
            in.window |= static_cast<uint64_t>(*in.next++) << (56 - in.bits);
            in.bits += 8;
        }
        if (in.bits >= kMhLongestCode || !in.stream || in.exhausted) return;
        if (!refillFromFile(in)) {
            in.exhausted = true;
            return;
        }
    }
}

// Makes at least 13 bits valid when the input has them.
inline void ensureBits(Input& in) {
    if (in.bits >= kMhLongestCode) return;
    if (in.end - in.next >= 8) {
        in.window |= loadBigEndian64(in.next) >> in.bits;
        in.next += (63 - in.bits) >> 3;
        in.bits |= 56;
    } else {
        topUp(in);
    }
}

// First-level lookup, indexed by the next 8 bits: (run << 4) | length for
// the words of at most 8 bits, 0 where the word is longer (or none) and the
// 13-bit table decides. Every terminating white word and black runs up to 14
// are found here, so most words take one load for both run and length.
struct ShortWords {
    uint16_t entry[256];
};

constexpr ShortWords shortWordsOf(const MhCode (&codes)[kMhCodeCount]) {
    ShortWords table{};
    for (uint32_t i = 0; i < kMhCodeCount; ++i) {
        if (codes[i].length > 8) continue;
        uint32_t span = 1u << (8 - codes[i].length);
        for (uint32_t k = 0; k < span; ++k)
            table.entry[codes[i].value * span + k] =
                static_cast<uint16_t>((mhRunOfIndex(i) << 4) | codes[i].length);
    }
    return table;
}

constexpr ShortWords kShortWhite = shortWordsOf(kMhWhiteCodes);
constexpr ShortWords kShortBlack = shortWordsOf(kMhBlackCodes);
static_assert(mhRunOfIndex(90) < (1u << 12), "runs of short words fit in 12 bits");

enum class RunEnd { Run, RowEnd, Fail };

// Reads the words of one run - make-up words, then a terminating word - and
// gives the run when it fits in the `room` pixels left in the row. A run
// that would pass the row's end ends the row after the word that shows it.
inline RunEnd readRun(Input& in, const ShortWords& shortWords, const uint8_t* lookup,
                      const uint8_t* lengths, uint32_t room, uint32_t& run) {
    uint64_t sum = 0;
    for (;;) {
        ensureBits(in);
        uint32_t entry = shortWords.entry[in.window >> 56];
        uint32_t length = entry & 15;
        uint32_t part = entry >> 4;
        if (length == 0) {
            uint32_t index = lookup[in.window >> kWindowShift];
            if (index == kNoCode) return RunEnd::Fail;
            length = lengths[index];
            part = mhRunOfIndex(index);
        }
        if (length > in.bits) return RunEnd::Fail;  // the input ends inside this word
        in.window <<= length;
        in.bits -= length;
        sum += part;
        // A run that passes the row's end is still read up to its
        // terminating word, so that the next row starts on a word
        // boundary; only then does the row end.
        if (sum > room) {
            if (part < 64) return RunEnd::RowEnd;
            continue;
        }
        if (part < 64) {
            run = static_cast<uint32_t>(sum);
            return RunEnd::Run;
        }
    }
}

// Sets pixels [from, to) of a cleared row of rowBytes bytes to 1, first
// pixel in the most significant bit; from < to <= rowBytes x 8. A run inside
// one 8-byte span of the row is one OR; longer runs fill whole bytes.
inline void paintBlack(uint8_t* row, uint32_t rowBytes, uint32_t from, uint32_t to) {
    uint32_t first = from >> 3;
    uint32_t end = to - first * 8;  // run end, in bits from the start of byte `first`
    if (end <= 64 && rowBytes - first >= 8) {
        uint64_t mask = (~uint64_t{0} >> (from & 7)) & ~(end == 64 ? 0 : ~uint64_t{0} >> end);
        uint64_t word;
        std::memcpy(&word, row + first, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word |= __builtin_bswap64(mask);
#else
        word |= mask;
#endif
        std::memcpy(row + first, &word, sizeof word);
        return;
    }
    uint32_t last = (to - 1) >> 3;
    uint8_t head = static_cast<uint8_t>(0xFFu >> (from & 7));
    uint8_t tail = static_cast<uint8_t>(0xFF00u >> (((to - 1) & 7) + 1));
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] = tail;  // runs go left to right: nothing is painted there yet
}

// Decodes one row. Returns false when the row fails (a word not in the
// tables, or the input ends); otherwise the window is left at the byte
// boundary after the row's last word.
bool decodeRow(Input& in, const MhDecoder& decoder, uint8_t* row, uint32_t paintLimit) {
    std::memset(row, 0, decoder.rowBytes);
    const uint32_t width = decoder.rowWidth;
    uint32_t done = 0;
    uint32_t run = 0;
    while (done < width) {
        RunEnd end = readRun(in, kShortWhite, decoder.whiteLookup, decoder.whiteLengths,
                             width - done, run);
        if (end != RunEnd::Run) {
            if (end == RunEnd::Fail) return false;
            break;
        }
        done += run;
        if (done >= width) break;
        end = readRun(in, kShortBlack, decoder.blackLookup, decoder.blackLengths, width - done,
                      run);
        if (end != RunEnd::Run) {
            if (end == RunEnd::Fail) return false;
            break;
        }
        uint32_t to = done + run;
        if (to > paintLimit) to = paintLimit;
        if (done < to) paintBlack(row, decoder.rowBytes, done, to);
        done += run;
    }
    uint32_t partial = in.bits & 7;
    in.window <<= partial;
    in.bits -= partial;
    return true;
}

// ---------------------------------------------------------------------------
// Encoding

// Output bits, assembled most significant first, into the caller's buffer.
// A byte that does not fit marks the sink overflowed (and is not stored):
// the caller then takes the whole row back.
struct BitSink {
    uint8_t* out;
    uint32_t count;
    uint32_t capacity;
    uint32_t pending;      // the low `pendingBits` bits are not yet stored
    uint32_t pendingBits;  // below 8 between words
    bool overflowed;

    struct Mark {
        uint32_t count, pending, pendingBits;
    };
    Mark mark() const { return {count, pending, pendingBits}; }
    void rewind(const Mark& m) {
        count = m.count;
        pending = m.pending;
        pendingBits = m.pendingBits;
        overflowed = false;
    }

    void store(uint32_t byte) {
        if (count < capacity) out[count++] = static_cast<uint8_t>(byte);
        else overflowed = true;
    }

    void put(const MhCode& code) {
        pending = (pending << code.length) | code.value;
        pendingBits += code.length;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            store(pending >> pendingBits);
        }
        pending &= (1u << pendingBits) - 1;
    }

    void padToByte() {
        if (pendingBits == 0) return;
        store(pending << (8 - pendingBits));
        pending = 0;
        pendingBits = 0;
    }
};

// A run as make-up words (2560 at a time, then the largest that fits) and a
// terminating word.
void emitRun(BitSink& sink, const MhCode (&codes)[kMhCodeCount], uint32_t run) {
    while (run >= 2560 + 64) {
        sink.put(codes[kMhLargestMakeUp]);
        run -= 2560;
    }
    if (run >= 64) {
        sink.put(codes[63 + run / 64]);
        run &= 63;
    }
    sink.put(codes[run]);
}

// Length of the run of equal pixels from pixel p on, at most limit - p;
// `counter` counts the run colour's bits at the top of a byte.
uint32_t countRun(const uint8_t* row, uint32_t p, uint32_t limit, const uint8_t* counter) {
    uint32_t left = limit - p;
    if (left == 0) return 0;
    const uint8_t* byte = row + (p >> 3);
    uint32_t n = 0;
    if (uint32_t skip = p & 7) {
        uint32_t inByte = 8 - skip;
        uint32_t c = counter[static_cast<uint8_t>(*byte << skip)];
        if (c > inByte) c = inByte;
        if (c > left) c = left;
        if (c < inByte || c == left) return c;
        n = c;
        left -= c;
        ++byte;
    }
    while (left >= 8) {
        uint32_t c = counter[*byte];
        if (c < 8) return n + c;
        n += 8;
        left -= 8;
        ++byte;
    }
    if (left != 0) {
        uint32_t c = counter[*byte];
        n += c < left ? c : left;
    }
    return n;
}

// One row: alternating white and black runs from white on. Pixels past the
// row's stored bytes (dataWidth < width) count as white.
void encodeRow(const MhEncoder& encoder, const uint8_t* row, uint32_t dataWidth, BitSink& sink) {
    const uint32_t width = encoder.width;
    uint32_t p = 0;
    for (;;) {
        uint32_t run = countRun(row, p, dataWidth, encoder.whiteCounter);
        p += run;
        if (p == dataWidth && dataWidth < width) {
            run += width - dataWidth;
            p = width;
        }
        emitRun(sink, kMhWhiteCodes, run);
        if (p >= width || sink.overflowed) return;
        run = countRun(row, p, dataWidth, encoder.blackCounter);
        p += run;
        emitRun(sink, kMhBlackCodes, run);
        if (p >= width || sink.overflowed) return;
    }
}

}  // namespace

Status mhDecoderInit(MhDecoder& decoder) {
    decoder.whiteLengths = kMhWhiteLengths.length;
    decoder.blackLengths = kMhBlackLengths.length;
    decoder.whiteLookup = nullptr;
    decoder.blackLookup = nullptr;
    decoder.whiteLookup = static_cast<uint8_t*>(hostAlloc(kLookupSize));
    if (decoder.whiteLookup) decoder.blackLookup = static_cast<uint8_t*>(hostAlloc(kLookupSize));
    if (!decoder.blackLookup) {
        mhDecoderRelease(decoder);
        return FLT_ERR_NOMEM;
    }
    buildLookup(decoder.whiteLookup, kMhWhiteCodes);
    buildLookup(decoder.blackLookup, kMhBlackCodes);
    return FLT_OK;
}

void mhDecoderRelease(MhDecoder& decoder) {
    hostFree(decoder.whiteLookup);
    hostFree(decoder.blackLookup);
    decoder.whiteLookup = nullptr;
    decoder.blackLookup = nullptr;
}

int32_t mhDecodeRows(MhDecoder& decoder, uint32_t maxRows, ThreadContext& context) {
    if (maxRows == 0) return 0;
    if (!decoder.whiteLookup || !decoder.blackLookup || !decoder.outRows) return 0;
    if (maxRows > 0x7FFFFFFF) maxRows = 0x7FFFFFFF;

    Input in{};
    uint32_t available = decoder.input ? context.byteCount : 0;
    if (context.mode == kStreamingMode) {
        if (!context.buffer || context.bufferSize == 0) return 0;
        // The resume position must lie inside the buffer; anything else
        // restarts from an empty buffer, that is, from the file.
        uintptr_t base = reinterpret_cast<uintptr_t>(context.buffer);
        uintptr_t at = reinterpret_cast<uintptr_t>(decoder.input);
        if (!decoder.input || at < base || at - base > context.bufferSize) {
            decoder.input = context.buffer + context.bufferSize;
            available = 0;
        }
        uint32_t room = static_cast<uint32_t>(context.buffer + context.bufferSize - decoder.input);
        if (available > room) available = room;
        in.stream = &context;
        in.source = decoder.source;
    }
    in.next = decoder.input;
    in.end = decoder.input + available;
    in.rowStart = decoder.input;
    in.rowStartHeld = true;

    // Runs are painted only inside both the row's width and its bytes.
    uint64_t rowPixels = uint64_t{decoder.rowBytes} * 8;
    uint32_t paintLimit = rowPixels < decoder.rowWidth ? static_cast<uint32_t>(rowPixels)
                                                       : decoder.rowWidth;
    uint8_t* row = decoder.outRows;
    uint32_t rows = 0;
    bool failed = false;
    while (rows < maxRows) {
        if (!decodeRow(in, decoder, row, paintLimit)) {
            failed = true;
            break;
        }
        ++rows;
        row += decoder.rowBytes;
        in.rowStart = in.next - in.bits / 8;
        in.rowStartHeld = true;
    }

    uint8_t* resume = (failed && !in.rowStartHeld) ? currentByte(in) : in.rowStart;
    context.byteCount = static_cast<uint32_t>(in.end - resume);
    if (in.stream) decoder.input = resume;
    return static_cast<int32_t>(rows);
}

Status mhEncoderInit(MhEncoder& encoder, uint32_t width, uint32_t polarity) {
    encoder.width = width;
    encoder.polarity = polarity != 0 ? 1 : 0;
    encoder.whiteCounter = polarity == 0 ? kMhLeadingZeros.value : kMhLeadingOnes.value;
    encoder.blackCounter = polarity == 0 ? kMhLeadingOnes.value : kMhLeadingZeros.value;
    encoder.bitByte = 0;
    encoder.bitsFree = 8;
    encoder.extraBuffer = nullptr;
    return FLT_OK;
}

uint32_t mhEncodedBound(uint32_t width, uint32_t rows) {
    // A run costs at most a terminating word (12 bits), a make-up word (13)
    // and 13 bits per further 2560 pixels; every run but a row's first
    // white one has a pixel, so 25 bits a pixel and one run more bound it.
    const uint64_t rowBits = 25 * (uint64_t(width) + 1);
    const std::optional<uint32_t> bytes = checkedProduct(ceilDiv(rowBits, 8), rows);
    return bytes ? checkedSum(*bytes, 1).value_or(0) : 0;
}

MhEncoded mhEncodeRows(MhEncoder& encoder, const uint8_t* input, uint32_t byteCount) {
    uint32_t bitsFree = encoder.bitsFree >= 1 && encoder.bitsFree <= 8 ? encoder.bitsFree : 8;
    BitSink sink{encoder.outBuffer, encoder.outCount, encoder.outBuffer ? encoder.outCapacity : 0,
                 static_cast<uint32_t>(encoder.bitByte & 0xFF) >> bitsFree, 8 - bitsFree, false};
    encoder.inputUsed = 0;
    if (input && encoder.rowStride != 0) {
        uint32_t rows = byteCount / encoder.rowStride;
        uint64_t storedPixels = uint64_t{encoder.rowStride} * 8;
        uint32_t dataWidth = storedPixels < encoder.width ? static_cast<uint32_t>(storedPixels)
                                                          : encoder.width;
        const uint8_t* row = input;
        for (uint32_t i = 0; i < rows; ++i, row += encoder.rowStride) {
            const BitSink::Mark before = sink.mark();
            encoder.rowBuffer = row;
            encodeRow(encoder, row, dataWidth, sink);
            if (i + 1 == rows) sink.padToByte();
            if (sink.overflowed) {
                // The row does not fit: it is taken back whole, and the
                // bits before it wait for the next call.
                sink.rewind(before);
                encoder.outCount = sink.count;
                encoder.bitByte = static_cast<uint16_t>(sink.pending << (8 - sink.pendingBits));
                encoder.bitsFree = static_cast<uint16_t>(8 - sink.pendingBits);
                return MhEncoded::NeedRoom;
            }
            encoder.inputUsed += encoder.rowStride;
        }
    }
    sink.padToByte();
    if (sink.overflowed) return MhEncoded::NeedRoom;  // only a lone pending byte: no row lost
    encoder.outCount = sink.count;
    encoder.bitByte = 0;
    encoder.bitsFree = 8;
    return MhEncoded::Done;
}

void mhEncoderFinish(MhEncoder& encoder) {
    if (encoder.extraBuffer) {
        hostFree(encoder.extraBuffer);
        encoder.extraBuffer = nullptr;
    }
}
