#include "fax/changing_elements.h"

#include <cstring>

#include "fax/big_endian.h"
#include "host/sizes.h"

namespace fax {
namespace {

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

// The row is written word after word, each 64-bit word once: the spans
// that fall into a word are gathered in a register, the words between
// spans are stored whole (white, or black inside a long span).
void paintRow(const ElementRow& row, uint8_t* bits, uint32_t rowBytes) {
    constexpr uint64_t kAll = ~uint64_t{0};
    const uint32_t words = (rowBytes + 7) / 8;
    uint32_t word = 0;   // the word being gathered
    uint64_t pending = 0;
    const int32_t* at = row.at;
    for (uint32_t i = 0; i < row.count; i += 2) {
        // at[count] is a sentinel: a black run still open ends with the row.
        const uint32_t from = static_cast<uint32_t>(at[i]);
        const uint32_t to = static_cast<uint32_t>(at[i + 1]);
        if (to <= from) continue;
        const uint32_t first = from >> 6, last = (to - 1) >> 6;
        if (first != word) {
            storeBigEndian(bits + 8 * word, pending);
            while (++word < first) storeBigEndian(bits + 8 * word, 0);
            pending = 0;
        }
        const uint64_t head = kAll >> (from & 63);
        const uint32_t tailBits = to - last * 64;  // 1..64
        const uint64_t tail = tailBits == 64 ? kAll : ~(kAll >> tailBits);
        if (last == first) {
            pending |= head & tail;
            continue;
        }
        storeBigEndian(bits + 8 * word, pending | head);
        while (++word < last) storeBigEndian(bits + 8 * word, kAll);
        pending = tail;
    }
    storeBigEndian(bits + 8 * word, pending);
    while (++word < words) storeBigEndian(bits + 8 * word, 0);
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
