// Bit-order reversal for FillOrder 2 data, whose bytes carry their first
// pixel in the least significant bit.
#pragma once

#include <cstdint>

// Replaces each of the n bytes by its bit-reversed value, in place.
void reverseBits(uint8_t* bytes, uint32_t n);

// The reversal table behind it: entry v is v with its bit order reversed.
extern const uint8_t kReversedBits[256];
