// 12-bit samples as the host bitmap holds them: a pair packed by the file
// most significant bit first (S0 = b0·16 + b1/16, S1 = (b1 mod 16)·256 + b2)
// becomes the three bytes of the little-endian 24-bit number S0 + S1·4096.
#pragma once

#include <cstdint>

// Repacks `samples` 12-bit samples in place (ceil(samples · 1.5) bytes). An
// odd last sample (two bytes b0, b1) becomes a little-endian 16-bit value:
// the sample in its low 12 bits, the top 4 bits of b1 as stored above it.
void repackTwelveBit(uint8_t* row, uint32_t samples);
