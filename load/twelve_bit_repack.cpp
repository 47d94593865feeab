/*
 * Rewrites the row pair by pair, three bytes at a time, then any odd last sample.
 */
#include "load/twelve_bit_repack.h"

void repackTwelveBit(uint8_t* row, uint32_t samples) {
    uint8_t* p = row;
    for (uint32_t pairs = samples / 2; pairs != 0; --pairs, p += 3) {
        // Both samples are taken before p[1], which they share, is overwritten: AB CD EF becomes
        // BC FA DE.
        const uint32_t s0 = uint32_t(p[0]) << 4 | p[1] >> 4;
        const uint32_t s1 = uint32_t(p[1] & 0x0F) << 8 | p[2];
        p[0] = static_cast<uint8_t>(s0);
        p[1] = static_cast<uint8_t>((s1 & 0x0F) << 4 | s0 >> 8);
        p[2] = static_cast<uint8_t>(s1 >> 4);
    }
    if (samples & 1) {
        // Bytes AB CD become BC CA.
        const uint8_t b1 = p[1];
        const uint32_t s = uint32_t(p[0]) << 4 | b1 >> 4;
        p[0] = static_cast<uint8_t>(s);
        p[1] = static_cast<uint8_t>((s >> 8) | (b1 & 0xF0));
    }
}
