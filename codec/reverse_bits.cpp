/*
 * Reverses bits through a 256-entry table computed at compile time, so each byte costs one look-up
 * at run time.
 */
#include "codec/reverse_bits.h"

namespace {

struct ReversalTable {
    uint8_t value[256];
};

constexpr ReversalTable buildReversal() {
    ReversalTable table{};
    // v is wider than a byte so that it can reach 256 and end the loop.
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t r = 0;
        // Bit k moves to bit 7 - k: 0xB4 (10110100) becomes 0x2D (00101101).
        for (uint32_t bit = 0; bit < 8; ++bit) r |= ((v >> bit) & 1u) << (7 - bit);
        table.value[v] = static_cast<uint8_t>(r);
    }
    return table;
}

constexpr ReversalTable kTable = buildReversal();
static_assert(kTable.value[0x01] == 0x80 && kTable.value[0x0F] == 0xF0 &&
              kTable.value[0xB4] == 0x2D);

}  // namespace

// A plain array so that callers may index it directly; filled from the
// compile-time table.
alignas(64) const uint8_t kReversedBits[256] = {
#define R4(i) kTable.value[i], kTable.value[i + 1], kTable.value[i + 2], kTable.value[i + 3]
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
#define R64(i) R16(i), R16(i + 16), R16(i + 32), R16(i + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
};

// A null pointer is ignored whatever n is; a second call restores the bytes.
void reverseBits(uint8_t* bytes, uint32_t n) {
    if (!bytes) return;
    for (uint32_t i = 0; i < n; ++i) bytes[i] = kReversedBits[bytes[i]];
}
