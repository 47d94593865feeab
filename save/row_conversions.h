// What happens to a row between the host's getRow and the coder: 12-bit
// pixels put into TIFF's bit order, host colour turned into CMYK, and
// 16-bit samples put into a big-endian file's order.
#pragma once

#include <cstdint>

// The host packs two 12-bit pixels A, B into three bytes b0 b1 b2 with
// A = b0 + 256 (b1 mod 16) and B = b1 / 16 + 16 b2; TIFF stores them most
// significant bits first: A / 16, (A mod 16) 16 + B / 256, B mod 256. An
// odd width ends with A alone in two bytes. In place.
void repackTwelveBitRow(uint8_t* row, uint32_t width);

// Host pixels blue, green, red (and a fourth sample when `alpha`) to
// C, M, Y, K (and the fourth sample unchanged): with C' = max - red,
// M' = max - green, Y' = max - blue and K the smallest of the three, the
// inks are C' - K, M' - K, Y' - K. `out` holds 4 (5) samples per pixel.
void bgrToCmyk8(const uint8_t* in, uint8_t* out, uint32_t width, bool alpha);
// The same with 16-bit samples in host order.
void bgrToCmyk16(const uint8_t* in, uint8_t* out, uint32_t width, bool alpha);

// Swaps the two bytes of every 16-bit sample of `bytes` bytes, in place.
void swapSamples16(uint8_t* row, uint32_t bytes);
