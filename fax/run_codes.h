// Run lengths in the Modified Huffman words of T.4 (the code tables of
// codec/modified_huffman_tables.h, shared with the module): the lookup
// tables that decode them and the emission that writes them. A run is zero
// or more make-up words and one terminating word of its colour.
#pragma once

#include <cstdint>

#include "codec/modified_huffman_tables.h"

namespace fax {

// A lookup entry: (run << 4) | length, the word's run and its length in
// bits. 0 where no word begins with the bits looked up.
constexpr uint32_t kRunShift = 4;
constexpr uint32_t kLengthMask = 0xF;
// The entry for 11 or more zero bits: the start of an end-of-line word,
// which is no run.
constexpr uint16_t kZerosEntry = 0xFFF0;

// First level, indexed by the next 8 bits: every word of at most 8 bits
// (all white terminating words, black runs up to 14).
constexpr uint32_t kShortBits = 8;
// Second level, indexed by the next 13 bits: every word.
constexpr uint32_t kLongBits = kMhLongestCode;

struct RunLookup {
    uint16_t shortWords[1u << kShortBits];
    uint16_t allWords[1u << kLongBits];
};

constexpr RunLookup runLookupOf(const MhCode (&codes)[kMhCodeCount]) {
    RunLookup lookup{};
    for (uint32_t i = 0; i < kMhCodeCount; ++i) {
        const MhCode& code = codes[i];
        const uint16_t entry = static_cast<uint16_t>((mhRunOfIndex(i) << kRunShift) | code.length);
        const uint32_t longSpan = 1u << (kLongBits - code.length);
        for (uint32_t k = 0; k < longSpan; ++k) lookup.allWords[code.value * longSpan + k] = entry;
        if (code.length > kShortBits) continue;
        const uint32_t shortSpan = 1u << (kShortBits - code.length);
        for (uint32_t k = 0; k < shortSpan; ++k) lookup.shortWords[code.value * shortSpan + k] = entry;
    }
    // 13-bit patterns with at least 11 leading zeros: 0..3.
    for (uint32_t p = 0; p < 4; ++p) lookup.allWords[p] = kZerosEntry;
    return lookup;
}

inline constexpr RunLookup kWhiteRuns = runLookupOf(kMhWhiteCodes);
inline constexpr RunLookup kBlackRuns = runLookupOf(kMhBlackCodes);

static_assert(mhRunOfIndex(kMhLargestMakeUp) < (kZerosEntry >> kRunShift),
              "runs must stay below the zeros entry");
static_assert(kWhiteRuns.shortWords[0x35] == ((0u << kRunShift) | 8), "white 0 is 00110101");
static_assert(kBlackRuns.shortWords[0x80] == ((3u << kRunShift) | 2), "black 3 is 10");
static_assert(kBlackRuns.allWords[0x37 << 3] == ((0u << kRunShift) | 10), "black 0 is 0000110111");
static_assert(kWhiteRuns.allWords[0x008 << 2] == ((1792u << kRunShift) | 11), "1792 is 00000001000");

// The words of a run of `run` pixels, in the order they are written:
// the make-up word of 2560 while at least 2624 remain, then the largest
// make-up word that fits, then the terminating word.
template <typename Put>
inline void forEachRunWord(const MhCode (&codes)[kMhCodeCount], uint32_t run, Put put) {
    while (run >= 2560 + 64) {
        put(codes[kMhLargestMakeUp]);
        run -= 2560;
    }
    if (run >= 64) {
        put(codes[63 + run / 64]);
        run &= 63;
    }
    put(codes[run]);
}

}  // namespace fax
