// 16-bit samples of a host row, in the machine's order and at any
// alignment (rows are packed, so a sample may start on an odd byte).
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t loadSample16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Stores the low 16 bits of v.
inline void storeSample16(uint8_t* p, uint32_t v) {
    const uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(p, &s, 2);
}
