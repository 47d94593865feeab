#include "save/lzw_encoder.h"

#include <cstring>

#include "host/host_kernel.h"
#include "load/lzw_decoder.h"

namespace {

constexpr uint32_t kCodeMask = 0xFFF;
// All ones: the key of byte 255 after prefix 4095, a code never assigned.
constexpr uint32_t kEmptySlot = 0xFFFFFFFF;
constexpr uint32_t kSlotMask = kLzwHashSlots - 1;
// Bits one input byte can add: its string's code and a Clear.
constexpr uint32_t kBitsPerInputByte = 2 * kLzwMaxWidth;

// The slot where the search for a key begins. Codes assigned one after
// the other and the neighbouring bytes of a photograph give keys close
// together; one multiplication and a fold of its high half into the low
// bits scatter them (keeping the product's high bits alone leaves long
// clusters for the linear probe).
inline uint32_t firstSlot(uint32_t key) {
    const uint32_t mixed = key * 0x9E3779B1u;
    return (mixed ^ (mixed >> 16)) & kSlotMask;
}

inline void storeBigEndian32(uint8_t* out, uint32_t value) {
    const uint32_t big = __builtin_bswap32(value);
    std::memcpy(out, &big, 4);
}

// The code at which the width grows or the table is full.
inline uint32_t nextEventCode(const LzwWriterState& s) {
    return s.width < kLzwMaxWidth ? s.maxCode + 1 : kLzwTableFull;
}

// The ratio of input to output since the last reset, in 1/256 units.
int32_t compressionRatio(int32_t bytesIn, int32_t bitsOut) {
    if (bytesIn > 0x7FFFFF) {
        const int32_t scaledBits = bitsOut >> 8;
        return scaledBits == 0 ? 0x7FFFFFFF : bytesIn / scaledBits;
    }
    return bitsOut == 0 ? 0x7FFFFFFF : (bytesIn << 8) / bitsOut;
}

// The bits of codes placed but not yet written, and the output they go to.
// The caller has checked the room for everything the codes may fill.
struct BitWriter {
    uint64_t bits;
    uint32_t count;
    uint8_t* out;

    inline void put(uint32_t code, uint32_t width) {
        bits = (bits << width) | code;
        count += width;
        if (count >= 32) {
            count -= 32;
            storeBigEndian32(out, static_cast<uint32_t>(bits >> count));
            out += 4;
        }
    }

    // Writes the pending bits as whole bytes, the last one padded with zeros.
    inline void flushAll() {
        while (count >= 8) {
            count -= 8;
            *out++ = static_cast<uint8_t>(bits >> count);
        }
        if (count > 0) *out++ = static_cast<uint8_t>(bits << (8 - count));
        count = 0;
        bits = 0;
    }
};

// Starts the table again behind a Clear written at the width in force.
inline void restartTable(LzwWriterState& s, BitWriter& w) {
    lzwResetTable(s);
    w.put(kLzwClear, s.width);
    s.bitsOut += static_cast<int32_t>(s.width);
    s.width = kLzwMinWidth;
    s.maxCode = (1u << kLzwMinWidth) - 1;
}

// After a new string got its code: the width grows, the table fills, or
// the ratio is examined.
void afterNewString(LzwWriterState& s, BitWriter& w) {
    if (s.nextCode == kLzwTableFull) {
        restartTable(s, w);
    } else if (s.nextCode > s.maxCode) {
        ++s.width;
        s.maxCode = (1u << s.width) - 1;
    } else if (s.bytesIn >= s.checkpoint) {
        s.checkpoint = s.bytesIn + static_cast<int32_t>(kLzwCheckGap);
        const int32_t r = compressionRatio(s.bytesIn, s.bitsOut);
        if (r > s.ratio) {
            s.ratio = r;
        } else {
            restartTable(s, w);
        }
    }
}

// Encodes [p, end) with room for all of it checked by the caller. Each
// byte costs one probe of the table while its string goes on; when the string ends (about two bytes in three of a photograph) the
// byte itself is the next prefix, so the next probe does not wait for this
// one. A width step, a full table and a checkpoint leave the loop.
const uint8_t* encodeChecked(LzwWriterState& s, BitWriter& w, const uint8_t* p,
                             const uint8_t* end) {
    uint32_t* const slots = s.slots;
    uint32_t* const children = s.recentChild;
    uint32_t prefix = static_cast<uint32_t>(s.prefix);
    uint32_t width = s.width;
    uint32_t nextCode = s.nextCode;
    uint32_t eventCode = nextEventCode(s);
    BitWriter writer = w;  // a local copy stays in registers
    // The input and output counts are kept as positions, taken from them
    // only when a checkpoint or a width step needs them: from `counted`
    // on, each byte is one more for bytesIn, and each bit from
    // (outCounted, countCounted) on one more for bitsOut.
    const uint8_t* counted = p;
    uint8_t* outCounted = writer.out;
    uint32_t countCounted = writer.count;
    // The address at which bytesIn reaches the checkpoint.
    uintptr_t checkAt = 0;
    auto syncCounts = [&] {
        s.bytesIn += static_cast<int32_t>(p - counted);
        s.bitsOut += static_cast<int32_t>((writer.out - outCounted) * 8 + writer.count - countCounted);
        counted = p;
        outCounted = writer.out;
        countCounted = writer.count;
    };
    auto placeCheckpoint = [&] {
        checkAt = reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(int64_t{s.checkpoint} - s.bytesIn);
    };
    placeCheckpoint();
    while (p < end) {
        const uint32_t byte = *p++;
        // Runs meet the same extension again and again, and find it in the
        // prefix's child cache, one load away.
        const uint32_t child = children[prefix];
        if ((child >> 16) == byte) {
            prefix = child & kCodeMask;
            continue;
        }
        const uint32_t key = (byte << 12) | prefix;
        uint32_t h = firstSlot(key);
        uint32_t slot = slots[h];
        while (slot != kEmptySlot && (slot >> 12) != key) {
            h = (h + 1) & kSlotMask;
            slot = slots[h];
        }
        if (slot != kEmptySlot) {
            children[prefix] = (byte << 16) | (slot & kCodeMask);
            prefix = slot & kCodeMask;
            continue;
        }
        // A new string: its prefix's code goes out, the string gets a code.
        children[prefix] = (byte << 16) | nextCode;
        writer.put(prefix, width);
        slots[h] = (key << 12) | nextCode;
        ++nextCode;
        prefix = byte;
        if ((nextCode >= eventCode) | (reinterpret_cast<uintptr_t>(p) >= checkAt)) [[unlikely]] {
            s.nextCode = nextCode;
            syncCounts();
            afterNewString(s, writer);
            // What afterNewString wrote (a Clear) is in s.bitsOut already.
            outCounted = writer.out;
            countCounted = writer.count;
            width = s.width;
            nextCode = s.nextCode;
            eventCode = nextEventCode(s);
            placeCheckpoint();
        }
    }
    s.prefix = static_cast<int32_t>(prefix);
    s.nextCode = nextCode;
    syncCounts();
    w = writer;
    return p;
}

// Input bytes whose output is sure to fit in room bytes.
uint32_t bytesThatFit(uint32_t pendingCount, uint32_t room) {
    const uint64_t bits = uint64_t{room / 4} * 32;
    if (bits < pendingCount + kBitsPerInputByte) return 0;
    return static_cast<uint32_t>((bits - pendingCount) / kBitsPerInputByte);
}

}  // namespace

void lzwResetTable(LzwWriterState& state) {
    std::memset(state.slots, 0xFF, sizeof(state.slots));
    std::memset(state.recentChild, 0xFF, sizeof(state.recentChild));
    state.nextCode = kLzwFirstFree;
    state.ratio = 0;
    state.bytesIn = 0;
    state.bitsOut = 0;
}

void lzwEncoderReset(LzwWriterState& state) {
    state.checkpoint = static_cast<int32_t>(kLzwCheckGap);
    state.width = kLzwMinWidth;
    state.maxCode = (1u << kLzwMinWidth) - 1;
    lzwResetTable(state);
    state.prefix = -1;
    state.pendingBits = 0;
    state.pendingCount = 0;
}

LzwProgress lzwEncode(LzwWriterState& state, const uint8_t* input, uint32_t n, uint8_t* out,
                      uint32_t room) {
    LzwProgress progress;
    if (n == 0) return progress;
    BitWriter w{state.pendingBits, state.pendingCount, out};
    const uint8_t* p = input;
    const uint8_t* const end = input + n;
    while (p < end) {
        const uint32_t left = room - static_cast<uint32_t>(w.out - out);
        const uint32_t fit = bytesThatFit(w.count, left);
        if (fit == 0) {
            progress.needRoom = true;
            break;
        }
        const uint8_t* chunkEnd = static_cast<uint32_t>(end - p) > fit ? p + fit : end;
        if (state.prefix < 0) {
            // The stream's first byte: Clear, and the byte starts a string.
            w.put(kLzwClear, state.width);
            state.bitsOut += static_cast<int32_t>(state.width);
            state.prefix = *p++;
            ++state.bytesIn;
        }
        p = encodeChecked(state, w, p, chunkEnd);
    }
    state.pendingBits = w.bits;
    state.pendingCount = w.count;
    progress.consumed = static_cast<uint32_t>(p - input);
    progress.produced = static_cast<uint32_t>(w.out - out);
    return progress;
}

LzwProgress lzwEncodeEnd(LzwWriterState& state, uint8_t* out, uint32_t room) {
    LzwProgress progress;
    if (room < kLzwMinRoom) {
        progress.needRoom = true;
        return progress;
    }
    BitWriter w{state.pendingBits, state.pendingCount, out};
    uint32_t endWidth = state.width;
    if (state.prefix >= 0) {
        w.put(static_cast<uint32_t>(state.prefix), state.width);
        state.bitsOut += static_cast<int32_t>(state.width);
        state.prefix = -1;
        // Reading that code gives the decoder's table one more entry; with
        // it the decoder's next free code reaches maxCode, and it reads on
        // one bit wider.
        if (state.width < kLzwMaxWidth && state.nextCode == state.maxCode) ++endWidth;
    }
    w.put(kLzwEnd, endWidth);
    state.bitsOut += static_cast<int32_t>(endWidth);
    w.flushAll();
    state.pendingBits = 0;
    state.pendingCount = 0;
    progress.produced = static_cast<uint32_t>(w.out - out);
    return progress;
}

// ---- The page layer ----

namespace {

// Hands the buffer's bytes to the sink; a failure stays with the page.
Status flushOutput(LzwParameters& params) {
    if (params.failure != FLT_OK) return params.failure;
    if (params.bytesInUse == 0) return FLT_OK;
    // A strip's byte count is a 32-bit value of the file.
    if (params.bytesInUse > 0xFFFFFFFFu - params.bytesWritten) {
        params.failure = FLT_ERR_WRITE;
        return params.failure;
    }
    const Status status = params.sink.write(params.sink.context, params.buffer, params.bytesInUse);
    if (status != FLT_OK) {
        params.failure = status;
        return status;
    }
    params.bytesWritten += params.bytesInUse;
    params.bytesInUse = 0;
    return FLT_OK;
}

uint32_t roomLeft(const LzwParameters& params) { return params.bufferSize - params.bytesInUse; }

}  // namespace

Status lzwAllocateOutput(LzwParameters& params) {
    params.bytesInUse = 0;
    for (uint32_t size = kLzwOutputSize; size >= kLzwSmallestOutputSize; size /= 2) {
        params.buffer = static_cast<uint8_t*>(hostAlloc(size));
        if (params.buffer) {
            params.bufferSize = size;
            return FLT_OK;
        }
    }
    params.bufferSize = 0;
    return FLT_ERR_NOMEM;
}

void lzwReleaseOutput(LzwParameters& params) {
    hostFree(params.buffer);
    params.buffer = nullptr;
    params.bufferSize = 0;
    params.bytesInUse = 0;
}

Status lzwStart(LzwParameters& params, LzwWriterState** state) {
    if (!params.buffer || params.bufferSize < kLzwMinRoom || !params.sink.write)
        return FLT_ERR_PARAMETER;
    if (!*state) {
        *state = static_cast<LzwWriterState*>(hostAlloc(sizeof(LzwWriterState)));
        if (!*state) return FLT_ERR_NOMEM;
    }
    lzwEncoderReset(**state);
    params.bytesInUse = 0;
    params.failure = FLT_OK;
    return FLT_OK;
}

Status lzwCompressBytes(LzwParameters& params, const uint8_t* bytes, uint32_t count,
                        LzwWriterState& state) {
    if (params.failure != FLT_OK) return params.failure;
    while (count > 0) {
        const LzwProgress step =
            lzwEncode(state, bytes, count, params.buffer + params.bytesInUse, roomLeft(params));
        params.bytesInUse += step.produced;
        bytes += step.consumed;
        count -= step.consumed;
        if (step.needRoom) {
            const Status status = flushOutput(params);
            if (status != FLT_OK) return status;
        }
    }
    return FLT_OK;
}

Status lzwFinish(LzwParameters& params, LzwWriterState& state) {
    if (params.failure != FLT_OK) return params.failure;
    LzwProgress step = lzwEncodeEnd(state, params.buffer + params.bytesInUse, roomLeft(params));
    if (step.needRoom) {
        const Status status = flushOutput(params);
        if (status != FLT_OK) return status;
        step = lzwEncodeEnd(state, params.buffer, roomLeft(params));
    }
    params.bytesInUse += step.produced;
    return flushOutput(params);
}

Status lzwPutCode(LzwParameters& params, uint32_t code, LzwWriterState& state) {
    if (params.failure != FLT_OK) return params.failure;
    if (roomLeft(params) < 4) {
        const Status status = flushOutput(params);
        if (status != FLT_OK) return status;
    }
    BitWriter w{state.pendingBits, state.pendingCount, params.buffer + params.bytesInUse};
    w.put(code & state.maxCode, state.width);
    state.bitsOut += static_cast<int32_t>(state.width);
    params.bytesInUse = static_cast<uint32_t>(w.out - params.buffer);
    state.pendingBits = w.bits;
    state.pendingCount = w.count;
    return FLT_OK;
}

void lzwReleaseEncoder(LzwWriterState* state) { hostFree(state); }
