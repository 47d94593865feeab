// Sizes of buffers, rows, strips and values, computed one way everywhere:
// validate, then compute, in 64 bits, against the one ceiling of a host
// size. A size that does not fit comes back as nullopt, never wrapped.
#pragma once

#include <cstdint>
#include <optional>

// The largest size the module hands to the host or accepts from a file as
// the size of one thing (a block, a row, a strip, a value): 2^31 - 1, so
// that every size also fits the host's signed 32-bit offsets and counts.
constexpr uint64_t kMaxHostSize = 0x7FFFFFFFu;

// a * b when the product fits kMaxHostSize; checked by division before the
// product is formed.
constexpr std::optional<uint32_t> checkedProduct(uint64_t a, uint64_t b) {
    if (a != 0 && b > kMaxHostSize / a) return std::nullopt;
    return static_cast<uint32_t>(a * b);
}

// a * b * c under the same rule.
constexpr std::optional<uint32_t> checkedProduct(uint64_t a, uint64_t b, uint64_t c) {
    const std::optional<uint32_t> ab = checkedProduct(a, b);
    if (!ab) return std::nullopt;
    return checkedProduct(*ab, c);
}

// a + b when the sum fits kMaxHostSize.
constexpr std::optional<uint32_t> checkedSum(uint64_t a, uint64_t b) {
    if (a > kMaxHostSize || b > kMaxHostSize - a) return std::nullopt;
    return static_cast<uint32_t>(a + b);
}

// Bytes of a row of `pixels` pixels at `bitsPerPixel`, packed to whole
// bytes (the layout of a stored TIFF row and of a host row).
constexpr std::optional<uint32_t> packedRowBytes(uint64_t pixels, uint64_t bitsPerPixel) {
    if (bitsPerPixel != 0 && pixels > (kMaxHostSize * 8 + 7) / bitsPerPixel) return std::nullopt;
    const uint64_t bytes = (pixels * bitsPerPixel + 7) / 8;
    if (bytes > kMaxHostSize) return std::nullopt;
    return static_cast<uint32_t>(bytes);
}

// The same row padded to a multiple of 4 bytes.
constexpr std::optional<uint32_t> paddedRowBytes(uint64_t pixels, uint64_t bitsPerPixel) {
    const std::optional<uint32_t> packed = packedRowBytes(pixels, bitsPerPixel);
    if (!packed) return std::nullopt;
    const std::optional<uint32_t> rounded = checkedSum(*packed, 3);
    if (!rounded) return std::nullopt;
    return *rounded & ~3u;
}

// ceil(a / b) for b > 0.
constexpr uint64_t ceilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// Bytes that hold `bits` bits, unchecked in 64 bits: for sizes formed from
// 32-bit counts and compared with the ceiling afterwards (a row of 2^32
// pixels of 512 bits stays far inside 64 bits).
constexpr uint64_t bytesForBits(uint64_t bits) { return ceilDiv(bits, 8); }
