#include "fax/changing_elements.h"

#include <cstring>

#include "host/sizes.h"

namespace fax {
namespace {

inline uint64_t loadBigEndian(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void storeBigEndian(uint8_t* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, sizeof v);
}

// Sets pixels [from, to) to 1. A span inside one 8-byte word of the row
// (nearly every span of text) is one OR; longer ones fill whole bytes.
inline void setBits(uint8_t* bits, uint32_t from, uint32_t to) {
    const uint32_t first = from >> 3;
    const uint32_t end = to - first * 8;  // the span's end, in bits from byte `first`
    if (end <= 64) {
        const uint64_t head = ~uint64_t{0} >> (from & 7);
        const uint64_t tail = end == 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> end);
        storeBigEndian(bits + first, loadBigEndian(bits + first) | (head & tail));
        return;
    }
    const uint32_t last = (to - 1) >> 3;
    bits[first] |= static_cast<uint8_t>(0xFFu >> (from & 7));
    std::memset(bits + first + 1, 0xFF, last - first - 1);
    bits[last] |= static_cast<uint8_t>(0xFF00u >> (((to - 1) & 7) + 1));
}

// The first pixel at or after `from` whose bit is `bit`, or width.
inline int32_t nextPixelOf(const uint8_t* bits, int32_t from, int32_t width, uint32_t bit) {
    uint32_t p = static_cast<uint32_t>(from);
    const uint64_t flip = bit ? 0 : ~uint64_t{0};
    while (p < static_cast<uint32_t>(width)) {
        const uint32_t skip = p & 7;
        const uint64_t word = ((loadBigEndian(bits + (p >> 3)) ^ flip) << skip);
        if (word != 0) {
            const uint32_t found = p + static_cast<uint32_t>(__builtin_clzll(word));
            return found < static_cast<uint32_t>(width) ? static_cast<int32_t>(found) : width;
        }
        p += 64 - skip;
    }
    return width;
}

}  // namespace

std::optional<uint32_t> elementSlots(uint32_t width) {
    return checkedSum(elementCapacity(width), 1 + kSentinels);
}

void paintRow(const ElementRow& row, uint8_t* bits, uint32_t rowBytes) {
    std::memset(bits, 0, rowBytes);
    const int32_t* at = row.at;
    for (uint32_t i = 0; i < row.count; i += 2) {
        // at[count] is a sentinel: a black run still open ends with the row.
        if (at[i + 1] > at[i]) setBits(bits, static_cast<uint32_t>(at[i]), static_cast<uint32_t>(at[i + 1]));
    }
}

void findElements(const uint8_t* bits, int32_t width, ElementRow& row) {
    uint32_t n = 0;
    int32_t p = 0;
    for (uint32_t colour = 0;; colour ^= 1) {
        p = nextPixelOf(bits, p, width, colour ^ 1);
        if (p >= width) break;
        row.at[n++] = p;
    }
    row.count = n;
    terminate(row, width);
}

}  // namespace fax
