#include "load/lzw_decoder.h"

#include <cstring>

#include "codec/reverse_bits.h"
#include "host/byte_range.h"
#include "host/host_kernel.h"

// How the two decoding paths agree. The stack walk below is the decoder:
// it follows prefix codes from the end of a string to its first byte on the
// string stack. A string is "regular" when it is a literal, or a regular
// string plus one byte added while its prefix was in the table, and is at
// most kLzwStackSize bytes long: the walk then produces exactly the string,
// and its first byte equals the last first byte whenever it is the previous
// code. Every regular string is written to the window right after the
// string of its prefix, so an entry can name its bytes by the window index
// of its prefix's string and a length; literals name their byte in the
// window's first 256 bytes. The fast path copies those bytes while the
// window holds them and leaves every other code to the walk, which gives
// the same bytes for regular strings. A string's last byte (its suffix) is
// read from the window while the window holds the string; the suffix table
// keeps it for strings the window has lost and for irregular entries.

namespace {

// A slide keeps the newest quarter: strings of the current table are almost
// always among them, and the copy is made once per three quarters.
constexpr uint32_t kWindowKeep = kLzwWindowSize / 4;
constexpr uint32_t kWindowLimit = kLzwWindowStart + kLzwWindowSize;

// Old-style streams never grow past 12 bits: their writers kept adding
// entries beyond 4095 with 12-bit codes, which cannot name those entries.
constexpr uint32_t thresholdFor(uint32_t width, bool oldStyle) {
    if (oldStyle) return width >= 12 ? 0xFFFFFFFFu : (1u << width) - 1;
    return (1u << width) - 2;
}

// Words of the input in either byte order, whatever the host's.
template <typename Word>
Word loadWord(const uint8_t* p, bool bigEndian) {
    Word v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const bool swap = !bigEndian;
#else
    const bool swap = bigEndian;
#endif
    if (!swap) return v;
    if constexpr (sizeof(Word) == 4) return __builtin_bswap32(v);
    else return __builtin_bswap64(v);
}

// `width` (1..14) bits from bit position `at`: most significant bit first,
// or least significant bit first for old-style streams. Reads 4 bytes from
// at / 8, which the buffer's spare bytes keep inside it.
template <bool OldStyle>
uint32_t takeBits(const uint8_t* buffer, uint64_t at, uint32_t width) {
    const uint8_t* p = buffer + (at >> 3);
    const uint32_t shift = uint32_t(at & 7);
    if (OldStyle) return (loadWord<uint32_t>(p, false) >> shift) & ((1u << width) - 1);
    return (loadWord<uint32_t>(p, true) << shift) >> (32 - width);
}

uint32_t takeBits(const LzwReaderState& s, const uint8_t* buffer, uint32_t width) {
    return (s.flags & LZW_OLD_STYLE) ? takeBits<true>(buffer, s.bitPosition, width)
                                     : takeBits<false>(buffer, s.bitPosition, width);
}

void setLimits(const LzwInput& input, LzwReaderState& s) {
    s.bitLimit = int64_t(input.bytesInBuffer) * 8 - 12;
    // A strip with bytes left is refilled while 16 bits still remain, so
    // that 13- and 14-bit codes never run into bits not yet read.
    s.refillLimit = input.unreadBytes != 0 ? s.bitLimit - 4 : s.bitLimit;
}

bool isTableCode(const LzwReaderState& s, int32_t code) {
    return (code >= 0 && code < 256) ||
           (code >= int32_t(kLzwFirstFree) && uint32_t(code) < s.nextFreeCode);
}

struct Chunk {
    uint64_t a, b;
};

inline void copy16(uint8_t* dst, const uint8_t* src) {
    Chunk c;
    std::memcpy(&c, src, sizeof c);
    std::memcpy(dst, &c, sizeof c);
}

// Copies a string that ends at or before dst. Up to 15 bytes past dst +
// length may be overwritten: the window has room behind its end.
inline void copyString(uint8_t* dst, const uint8_t* src, uint32_t length) {
    if (length <= 16) {
        copy16(dst, src);
        return;
    }
    if (length <= 128) {
        for (uint32_t i = 0; i < length; i += 16) copy16(dst + i, src + i);
        return;
    }
    std::memcpy(dst, src, length);
}

// Whether the window holds the string: an entry's string always ends at or
// before the window's end, or the entry is nowhere.
inline bool inWindow(uint32_t position, uint32_t length, uint32_t end) {
    return position <= end - length;
}

// The next free code passed the threshold: one bit more (a growth past 12
// bits as a wide step), old-style streams staying at 12.
void widen(LzwReaderState& s, bool oldStyle) {
    if (s.width + 1 < 13)
        s.width += 1;
    else if (!oldStyle)
        s.flags |= LZW_WIDE_STEP;
    s.threshold = thresholdFor(s.width, oldStyle);
}

// The last byte of a table string: in the window while the window holds
// it (the fast path stores no suffix), else as its entry was made or as a
// slide of the window found it.
uint8_t suffixOf(const LzwReaderState& s, uint32_t code) {
    const LzwEntry& e = s.entries[code];
    return e.position != kLzwNowhere ? s.window[e.position + e.length - 1] : s.suffix[code];
}

// Adds the entry that the previous string and `first` make, and widens the
// codes when the next free code passes the threshold.
void addEntry(LzwReaderState& s, uint8_t first) {
    const uint32_t code = s.nextFreeCode;
    if (code >= kLzwTableLimit) return;
    LzwEntry& e = s.entries[code];
    const bool regular = s.previousLength != 0 && s.previousLength < kLzwStackSize;
    e.prefix = uint16_t(s.previousCode);
    e.position = regular ? s.previousPosition : kLzwNowhere;
    e.length = uint16_t(regular ? s.previousLength + 1 : 0);
    s.suffix[code] = first;
    s.nextFreeCode = code + 1;
    if (s.nextFreeCode > s.threshold) widen(s, s.flags & LZW_OLD_STYLE);
}

// Clear: a fresh table, 9-bit codes, and the next code taken as a byte.
// True when the stream ends instead.
bool clearTable(LzwInput& input, LzwReaderState& s) {
    s.width = 9;
    s.nextFreeCode = kLzwFirstFree;
    s.threshold = thresholdFor(9, s.flags & LZW_OLD_STYLE);
    const uint32_t code = lzwReadCode(input, s);
    if (code == kLzwEnd) return true;
    s.previousPosition = s.windowEnd;
    s.previousLength = code < 256 ? 1 : 0;
    s.window[s.windowEnd++] = uint8_t(code);
    s.lastFirstByte = int32_t(code);
    s.flags &= ~LZW_WIDE_STEP;
    s.previousCode = int32_t(code);
    return false;
}

// Decodes one code already read, by the string stack. True when the stream
// ends (EndOfInformation, no more bits, a code beyond the table).
bool decodeByStack(LzwInput& input, LzwReaderState& s, uint32_t code) {
    if (code == kLzwEnd) return true;
    if (code == kLzwClear) return clearTable(input, s);
    if (s.flags & LZW_WIDE_STEP) {
        if (!lzwRefill(input, s)) return true;
        code = code * 2 + takeBits(s, input.context->buffer, 1);
        s.bitPosition += 1;
        if (code == kLzwEnd) return true;
        s.width += 1;
        s.threshold = thresholdFor(s.width, s.flags & LZW_OLD_STYLE);
        s.flags &= ~LZW_WIDE_STEP;
        if (code == kLzwClear) return clearTable(input, s);
    }
    const uint32_t inCode = code;
    if (code > s.nextFreeCode) return true;
    uint8_t* const stack = s.stack;
    uint32_t top = 0;
    if (code == s.nextFreeCode) {
        // Not yet in the table: the previous string plus the last first byte.
        if (!isTableCode(s, s.previousCode)) return true;
        stack[top++] = uint8_t(s.lastFirstByte);
        code = uint32_t(s.previousCode);
    }
    // The walk stops one byte before the stack is full, and at a prefix
    // that is not a table string.
    while (code >= 256 && top < kLzwStackSize - 1) {
        stack[top++] = suffixOf(s, code);
        const uint32_t prefix = s.entries[code].prefix;
        if (prefix == code || (prefix >= 256 && !isTableCode(s, int32_t(prefix)))) break;
        code = prefix;
    }
    const uint8_t first = suffixOf(s, code);
    stack[top++] = first;

    const uint32_t position = s.windowEnd;
    uint8_t* out = s.window + s.windowEnd;
    for (uint32_t i = 0; i < top; ++i) out[i] = stack[top - 1 - i];
    s.windowEnd += top;
    s.lastFirstByte = first;
    addEntry(s, first);
    s.previousCode = int32_t(inCode);
    s.previousPosition = position;
    s.previousLength = inCode < 256 ? 1
                       : inCode < s.nextFreeCode ? s.entries[inCode].length
                                                 : 0;
    return false;
}

// Why the fast path handed over: the window reached its stop, or the code
// width changed (Room); the stack path must take the next code (NextCode),
// or the code just read (CodeRead).
enum class FastStop { Room, NextCode, CodeRead };

// The fast path's bits: a 64-bit buffer refilled by whole words, `count`
// of its bits unread (at the top, or at the bottom old-style), the next
// byte not yet in it at `next`. A refill reads 8 bytes at `next` and leaves
// at least 56 bits.
template <bool OldStyle>
struct WordBits {
    const uint8_t* next;
    uint64_t bits;
    uint32_t count;

    void refill() {
        if (OldStyle)
            bits |= loadWord<uint64_t>(next, false) << count;
        else
            bits |= loadWord<uint64_t>(next, true) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    template <uint32_t Width>
    uint32_t take() {
        uint32_t code;
        if (OldStyle) {
            code = uint32_t(bits) & ((1u << Width) - 1);
            bits >>= Width;
        } else {
            code = uint32_t(bits >> (64 - Width));
            bits <<= Width;
        }
        count -= Width;
        return code;
    }
    uint64_t position(const uint8_t* buffer) const { return uint64_t(next - buffer) * 8 - count; }
};

// Decodes codes of one width into the window while its end is below
// `stop`, as long as every code is a table string that the window holds
// whole and the previous string is regular, so that every entry it adds is
// regular too. Hands over when the width changes.
template <bool OldStyle, uint32_t Width>
FastStop decodeRun(LzwInput& input, LzwReaderState& s, uint32_t stop, uint32_t& codeRead) {
    // A refill happens only where the buffer holds the next word and every
    // code it gives (at most 63 bits on) starts at or before the limit;
    // nearer the limit, and in buffers of a few bytes, the stack path reads
    // the codes one by one.
    if (uint64_t(input.bytesInBuffer) + kLzwSpareBytes < 16) return FastStop::NextCode;
    const uint8_t* const buffer = input.context->buffer;
    const uint8_t* const lastWord = buffer + input.bytesInBuffer + kLzwSpareBytes - 8;
    const int64_t lastRefill = s.refillLimit - int64_t(63 - Width);
    const uint64_t at = s.bitPosition;
    if (int64_t(at) > lastRefill || buffer + (at >> 3) > lastWord) return FastStop::NextCode;
    WordBits<OldStyle> in{buffer + (at >> 3), 0, 0};
    in.refill();
    in.bits = OldStyle ? in.bits >> (at & 7) : in.bits << (at & 7);
    in.count -= uint32_t(at & 7);
    uint32_t nextFree = s.nextFreeCode;
    // Past it the codes widen or the table is full: one compare for both.
    constexpr uint32_t kThreshold = thresholdFor(Width, OldStyle);
    constexpr uint32_t kGrow = kThreshold < kLzwTableLimit - 1 ? kThreshold : kLzwTableLimit - 1;
    // Each entry is written one code early, as soon as its string is known:
    // the previous string and one byte more. Until the next code adds it,
    // only a code not yet in the table reads it, for the previous string.
    s.entries[nextFree] = LzwEntry{s.previousPosition, uint16_t(s.previousLength + 1), uint16_t(s.previousCode)};
    uint32_t end = s.windowEnd;
    const uint32_t start = end;
    uint32_t code = 0;

    FastStop why = FastStop::Room;
    bool widened = false;
    while (end < stop) {
        if (in.count < Width) {
            if (int64_t(in.position(buffer)) > lastRefill || in.next > lastWord) {
                why = FastStop::NextCode;
                break;
            }
            in.refill();
        }
        code = in.template take<Width>();
        uint32_t length;
        if (code < nextFree) {
            // Literals too; Clear, EndOfInformation and strings that are
            // not regular, or no longer in the window, are nowhere.
            const uint32_t position = s.entries[code].position;
            length = s.entries[code].length;
            if (!inWindow(position, length, end)) {
                why = FastStop::CodeRead;
                break;
            }
            if (length <= 16) {
                copy16(s.window + end, s.window + position);
            } else {
                copyString(s.window + end, s.window + position, length);
                // A string as long as the stack makes an irregular entry
                // next: the stack path takes over after it.
                if (length >= kLzwStackSize) stop = 0;
            }
        } else if (code == nextFree) {
            // Not yet in the table: the previous string (right before the
            // window's end) and its first byte.
            const uint32_t previousLength = s.entries[nextFree].length - 1u;
            const uint8_t* from = s.window + end - previousLength;
            copyString(s.window + end, from, previousLength);
            s.window[end + previousLength] = *from;
            length = previousLength + 1;
            if (length >= kLzwStackSize) stop = 0;
        } else {
            why = FastStop::CodeRead;
            break;
        }
        const uint32_t stringStart = end;
        end += length;
        if (++nextFree > kGrow) {
            if (nextFree > kLzwTableLimit) {
                nextFree = kLzwTableLimit;  // full: nothing is added
            } else if (nextFree > kThreshold) {
                // Wider codes: the caller starts the loop of their width.
                s.previousCode = int32_t(code);
                s.previousLength = length;
                s.previousPosition = stringStart;
                widen(s, OldStyle);
                widened = true;
                break;
            }
        }
        // The entry the next code adds (when the table is full, one that
        // no code reads but the next code not yet in the table).
        s.entries[nextFree] = LzwEntry{stringStart, uint16_t(length + 1), uint16_t(code)};
    }

    codeRead = code;
    s.bitPosition = in.position(buffer);
    if (!widened) {
        // The previous string is the one the early entry holds.
        const LzwEntry& e = s.entries[nextFree];
        s.previousCode = e.prefix;
        s.previousLength = e.length - 1u;
        s.previousPosition = e.position;
    }
    s.nextFreeCode = nextFree;
    if (end != start) s.lastFirstByte = s.window[s.previousPosition];
    s.windowEnd = end;
    return why;
}

template <bool OldStyle>
FastStop decodeFast(LzwInput& input, LzwReaderState& s, uint32_t stop, uint32_t& code) {
    if (s.windowEnd >= stop) return FastStop::Room;
    // A pending wide step, or a previous string that is not regular.
    if ((s.flags & LZW_WIDE_STEP) || s.previousLength - 1 >= kLzwStackSize - 1) return FastStop::NextCode;
    switch (s.width) {
    case 9: return decodeRun<OldStyle, 9>(input, s, stop, code);
    case 10: return decodeRun<OldStyle, 10>(input, s, stop, code);
    case 11: return decodeRun<OldStyle, 11>(input, s, stop, code);
    case 12: return decodeRun<OldStyle, 12>(input, s, stop, code);
    case 13: return decodeRun<OldStyle, 13>(input, s, stop, code);
    default: return decodeRun<OldStyle, 14>(input, s, stop, code);
    }
}

// Decodes codes into the window while its end is below `stop` (at most
// kWindowLimit, so that a whole string always fits behind it): the fast
// path, and the stack path for what it leaves. True when the stream ended.
template <bool OldStyle>
bool decodeIntoWindow(LzwInput& input, LzwReaderState& s, uint32_t stop) {
    for (;;) {
        uint32_t code = 0;
        const FastStop why = decodeFast<OldStyle>(input, s, stop, code);
        if (why == FastStop::Room) {
            if (s.windowEnd >= stop) return false;
            continue;  // the width changed, or a long string ended the run
        }
        if (why == FastStop::NextCode) code = lzwReadCode(input, s);
        if (decodeByStack(input, s, code)) return true;
    }
}

// Hands out decoded bytes that wait in the window; answers how many.
uint32_t takeDecoded(LzwReaderState& s, uint8_t* output, uint32_t room) {
    const uint32_t waiting = s.windowEnd - s.delivered;
    const uint32_t n = waiting < room ? waiting : room;
    std::memcpy(output, s.window + s.delivered, n);
    s.delivered += n;
    return n;
}

// Keeps the newest kWindowKeep bytes (all handed out already) and moves
// the entries' strings with them; strings that fall out are nowhere.
void slideWindow(LzwReaderState& s) {
    const uint32_t shift = s.windowEnd - kLzwWindowStart - kWindowKeep;
    auto moved = [shift](uint32_t position) {
        if (position == kLzwNowhere || position < kLzwWindowStart) return position;
        return position - kLzwWindowStart < shift ? kLzwNowhere : position - shift;
    };
    // A string that falls out keeps its last byte as its suffix.
    for (uint32_t code = kLzwFirstFree; code < s.nextFreeCode; ++code) {
        LzwEntry& e = s.entries[code];
        const uint32_t position = moved(e.position);
        if (position == kLzwNowhere && e.position != kLzwNowhere) s.suffix[code] = s.window[e.position + e.length - 1];
        e.position = position;
    }
    std::memmove(s.window + kLzwWindowStart, s.window + s.windowEnd - kWindowKeep, kWindowKeep);
    s.previousPosition = moved(s.previousPosition);
    s.windowEnd -= shift;
    s.delivered -= shift;
}

}  // namespace

int32_t lzwRefill(LzwInput& input, LzwReaderState& s) {
    if (int64_t(s.bitPosition) <= s.refillLimit) return 1;
    if (input.unreadBytes == 0) return int64_t(s.bitPosition) <= s.bitLimit ? 1 : 0;
    ThreadContext& context = *input.context;
    uint8_t* const buffer = context.buffer;
    const uint32_t size = context.bufferSize;
    if (input.bytesInBuffer < kLzwSpareBytes || size <= kLzwSpareBytes) {
        input.unreadBytes = 0;
        setLimits(input, s);
        return int64_t(s.bitPosition) <= s.bitLimit ? 1 : 0;
    }
    // Only a full buffer is refilled: its last 4 bytes hold every unread bit.
    const uint32_t keep = input.bytesInBuffer - kLzwSpareBytes;
    s.bitPosition -= uint64_t(keep) * 8;
    std::memmove(buffer, buffer + keep, kLzwSpareBytes);
    uint32_t n = size - kLzwSpareBytes;
    if (input.unreadBytes != kLzwUnlimited && input.unreadBytes < n) n = input.unreadBytes;
    uint32_t got = input.source ? input.source->take(buffer + kLzwSpareBytes, n) : 0;
    if (got > n) got = n;
    if (input.reversedBits) reverseBits(buffer + kLzwSpareBytes, got);
    // The file ended: the strip has nothing more to give.
    if (got < n)
        input.unreadBytes = 0;
    else if (input.unreadBytes != kLzwUnlimited)
        input.unreadBytes -= n;
    input.bytesInBuffer = got + kLzwSpareBytes;
    std::memset(buffer + input.bytesInBuffer, 0, kLzwSpareBytes);
    setLimits(input, s);
    return int64_t(s.bitPosition) <= s.bitLimit ? 1 : 0;
}

uint32_t lzwReadCode(LzwInput& input, LzwReaderState& s) {
    if (!lzwRefill(input, s)) return kLzwEnd;
    const uint32_t code = takeBits(s, input.context->buffer, s.width);
    s.bitPosition += s.width;
    return code;
}

Status lzwInitDecoder(LzwInput& input, LzwReaderState** state) {
    LzwReaderState* s = *state;
    if (!s) {
        s = static_cast<LzwReaderState*>(hostAlloc(sizeof(LzwReaderState)));
        if (!s) return FLT_ERR_NOMEM;
        s->flags = 0;
        // The literals and the two control codes: no entry ever changes
        // them, so every strip finds them as made here.
        for (uint32_t i = 0; i < 256; ++i) {
            s->suffix[i] = s->window[i] = uint8_t(i);
            s->entries[i] = LzwEntry{i, 1, 0xFFFF};
        }
        // Clear and EndOfInformation never take the fast path.
        s->entries[kLzwClear] = s->entries[kLzwEnd] = LzwEntry{kLzwNowhere, 0, 0xFFFF};
        s->suffix[kLzwClear] = s->suffix[kLzwEnd] = 0;
        *state = s;
    } else {
        s->flags &= ~(LZW_PENDING | LZW_WIDE_STEP | LZW_ENDED);
    }
    s->width = 9;
    s->nextFreeCode = kLzwFirstFree;
    s->bitPosition = 0;
    s->previousCode = -1;
    s->lastFirstByte = -1;
    s->previousPosition = kLzwNowhere;
    s->previousLength = 0;
    s->windowEnd = kLzwWindowStart;
    s->delivered = kLzwWindowStart;

    uint8_t* const buffer = input.context->buffer;
    if (buffer) std::memset(buffer + input.bytesInBuffer, 0, kLzwSpareBytes);
    setLimits(input, *s);
    // 00 followed by a byte with bit 0 set: Clear written least significant bit first.
    const bool oldStyle = buffer && input.bytesInBuffer >= 2 && buffer[0] == 0 && (buffer[1] & 1);
    if (oldStyle)
        s->flags |= LZW_OLD_STYLE;
    else
        s->flags &= ~LZW_OLD_STYLE;
    s->threshold = thresholdFor(9, oldStyle);
    return FLT_OK;
}

Status lzwDecodeBytes(LzwInput& input, uint8_t* output, uint32_t n, LzwReaderState& s) {
    uint32_t done = takeDecoded(s, output, n);
    bool ended = (s.flags & LZW_ENDED) != 0;
    const bool oldStyle = (s.flags & LZW_OLD_STYLE) != 0;
    while (done < n && !ended) {
        // Everything in the window has been handed out here.
        if (s.windowEnd >= kWindowLimit) slideWindow(s);
        const uint64_t target = uint64_t(s.windowEnd) + (n - done);
        const uint32_t stop = target < kWindowLimit ? uint32_t(target) : kWindowLimit;
        ended = oldStyle ? decodeIntoWindow<true>(input, s, stop)
                         : decodeIntoWindow<false>(input, s, stop);
        done += takeDecoded(s, output + done, n - done);
    }
    if (ended && input.endIsFinal) s.flags |= LZW_ENDED;
    if (done < n) std::memset(output + done, uint8_t(s.lastFirstByte), n - done);
    if (s.delivered < s.windowEnd)
        s.flags |= LZW_PENDING;
    else
        s.flags &= ~LZW_PENDING;
    return FLT_OK;
}

void lzwReleaseDecoder(LzwReaderState* state) {
    if (state) hostFree(state);
}
