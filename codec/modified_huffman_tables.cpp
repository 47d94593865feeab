// Compile-time proof that the code tables are fit for their uses: the
// decoder's single 13-bit lookup needs prefix-free words of at most 13 bits,
// and the index layout must give the run lengths the encoder relies on.
#include "codec/modified_huffman_tables.h"

namespace {

constexpr bool isPrefixFree(const MhCode (&codes)[kMhCodeCount]) {
    for (const MhCode& code : codes) {
        if (code.length < 2 || code.length > kMhLongestCode) return false;
        if ((code.value >> code.length) != 0) return false;
    }
    for (uint32_t i = 0; i < kMhCodeCount; ++i) {
        for (uint32_t j = 0; j < kMhCodeCount; ++j) {
            if (i == j || codes[i].length > codes[j].length) continue;
            uint32_t shift = codes[j].length - codes[i].length;
            if ((codes[j].value >> shift) == codes[i].value) return false;
        }
    }
    return true;
}

// Sum of 2^(13 - length) over the words: the number of 13-bit patterns that
// begin with some word. Both T.4 tables leave a few patterns unused (those
// of end-of-line and of zero fill).
constexpr uint32_t coveredPatterns(const MhCode (&codes)[kMhCodeCount]) {
    uint32_t covered = 0;
    for (const MhCode& code : codes) covered += 1u << (kMhLongestCode - code.length);
    return covered;
}

static_assert(isPrefixFree(kMhWhiteCodes), "white code table is not prefix-free");
static_assert(isPrefixFree(kMhBlackCodes), "black code table is not prefix-free");
static_assert(coveredPatterns(kMhWhiteCodes) < 8192 && coveredPatterns(kMhBlackCodes) < 8192);

static_assert(mhRunOfIndex(63) == 63 && mhRunOfIndex(kMhFirstMakeUp) == 64 &&
              mhRunOfIndex(90) == 1728 && mhRunOfIndex(91) == 1792 &&
              mhRunOfIndex(kMhLargestMakeUp) == 2560);

// A few words checked against their printed form.
static_assert(kMhWhiteCodes[0].value == 0x35 && kMhWhiteCodes[0].length == 8);   // 00110101
static_assert(kMhBlackCodes[0].value == 0x37 && kMhBlackCodes[0].length == 10);  // 0000110111
static_assert(kMhWhiteCodes[kMhLargestMakeUp].value == kMhBlackCodes[kMhLargestMakeUp].value);

static_assert(kMhLeadingZeros.value[0x00] == 8 && kMhLeadingZeros.value[0x10] == 3 &&
              kMhLeadingZeros.value[0x80] == 0);
static_assert(kMhLeadingOnes.value[0xFF] == 8 && kMhLeadingOnes.value[0xE7] == 3 &&
              kMhLeadingOnes.value[0x7F] == 0);

}  // namespace
