#include "save/packbits_encoder.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the word scans below take the lowest byte of a word as the first one");

namespace {

constexpr size_t kMaxPiece = 128;  // bytes of one run or one literal
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Index of the first zero byte of v, or 8 when there is none. The borrow
// of the subtraction can mark bytes above a zero byte, never below it, so
// the lowest mark is exact.
inline size_t firstZeroByte(uint64_t v) {
    const uint64_t marks = (v - kOnes) & ~v & kHighs;
    return marks ? static_cast<size_t>(std::countr_zero(marks)) / 8 : 8;
}

inline bool runOfThreeAt(const uint8_t* p) { return p[0] == p[1] && p[1] == p[2]; }

// Bytes equal to p[0] from p on, at most `limit`.
size_t runLength(const uint8_t* p, size_t limit) {
    const uint64_t pattern = kOnes * p[0];
    size_t n = 0;
    while (n + 8 <= limit) {
        const uint64_t differ = load64(p + n) ^ pattern;
        if (differ) return n + static_cast<size_t>(std::countr_zero(differ)) / 8;
        n += 8;
    }
    while (n < limit && p[n] == p[0]) ++n;
    return n;
}

// Length of the literal starting at p, which does not start a run: up to
// where the next run of three begins, at most `limit` bytes, `left` bytes
// remaining in the row. Eight positions are examined at once: byte k of
// (w0 ^ w1) | (w1 ^ w2) is zero exactly when a run of three starts at k.
size_t literalLength(const uint8_t* p, size_t limit, size_t left) {
    size_t j = 1;
    while (j < limit && j + 10 <= left) {
        const uint64_t w1 = load64(p + j + 1);
        const uint64_t starts = (load64(p + j) ^ w1) | (w1 ^ load64(p + j + 2));
        const size_t k = firstZeroByte(starts);
        if (k < 8) return j + k < limit ? j + k : limit;
        j += 8;
    }
    for (; j < limit; ++j)
        if (j + 2 < left && runOfThreeAt(p + j)) return j;
    return limit;
}

// Packs with the room already checked.
size_t packRow(const uint8_t* row, size_t count, uint8_t* out) {
    const uint8_t* p = row;
    const uint8_t* const end = row + count;
    uint8_t* o = out;
    while (p < end) {
        const size_t left = static_cast<size_t>(end - p);
        const size_t limit = left < kMaxPiece ? left : kMaxPiece;
        if (left >= 3 && runOfThreeAt(p)) {
            const size_t run = runLength(p, limit);
            *o++ = static_cast<uint8_t>(1 - static_cast<int>(run));
            *o++ = *p;
            p += run;
        } else {
            const size_t literal = literalLength(p, limit, left);
            *o++ = static_cast<uint8_t>(literal - 1);
            std::memcpy(o, p, literal);
            o += literal;
            p += literal;
        }
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

PackBitsResult packBitsEncode(const uint8_t* row, uint32_t count, uint8_t* out, size_t room) {
    PackBitsResult result;
    if (room < packBitsBound(count)) {
        result.needRoom = true;
        return result;
    }
    result.produced = static_cast<uint32_t>(packRow(row, count, out));
    return result;
}

bool packBitsEncodeRow(uint8_t** position, const uint8_t* end, const uint8_t* row,
                       uint32_t count) {
    if (end < *position) return false;
    const PackBitsResult result =
        packBitsEncode(row, count, *position, static_cast<size_t>(end - *position));
    if (result.needRoom) return false;
    *position += result.produced;
    return true;
}
