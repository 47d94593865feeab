// The one-dimensional Modified Huffman code of ITU-T T.4: for each colour,
// 104 code words indexed so that the index alone tells the run length.
//
//   index  0..63   terminating code for a run of `index` pixels
//   index 64..90   make-up code for (index - 63) x 64 pixels (64..1728)
//   index 91..103  extended make-up code for (index - 63) x 64 pixels
//                  (1792..2560), the same words for both colours
//
// Every word is at most 13 bits long; the end-of-line word is not a member.
// The tables are constexpr so that the lookup tables built from them and
// the encoder's emission can be checked at compile time.
#pragma once

#include <cstdint>

struct MhCode {
    uint16_t value;  // the code word, right-aligned, first bit most significant
    uint8_t length;  // its length in bits, 2..13
};

inline constexpr uint32_t kMhCodeCount = 104;
inline constexpr uint32_t kMhFirstMakeUp = 64;       // index of the make-up code for 64
inline constexpr uint32_t kMhLargestMakeUp = 103;    // index of the make-up code for 2560
inline constexpr uint32_t kMhLongestCode = 13;

// Run length that a code index stands for.
constexpr uint32_t mhRunOfIndex(uint32_t index) {
    return index < kMhFirstMakeUp ? index : (index - 63) * 64;
}

namespace mh_detail {

// The 13 extended make-up codes for 1792..2560, shared by both colours.
#define MH_EXTENDED_MAKEUP                                                              \
    {0x008, 11}, {0x00C, 11}, {0x00D, 11}, {0x012, 12}, {0x013, 12}, {0x014, 12},       \
        {0x015, 12}, {0x016, 12}, {0x017, 12}, {0x01C, 12}, {0x01D, 12}, {0x01E, 12},   \
        {0x01F, 12}

}  // namespace mh_detail

inline constexpr MhCode kMhWhiteCodes[kMhCodeCount] = {
    // terminating codes, runs 0..63
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
    {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
    // make-up codes, 64..1728
    {0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8}, {0x65, 8},
    {0x68, 8}, {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9}, {0xD4, 9}, {0xD5, 9},
    {0xD6, 9}, {0xD7, 9}, {0xD8, 9}, {0xD9, 9}, {0xDA, 9}, {0xDB, 9}, {0x98, 9}, {0x99, 9},
    {0x9A, 9}, {0x18, 6}, {0x9B, 9},
    // extended make-up codes, 1792..2560
    MH_EXTENDED_MAKEUP,
};

inline constexpr MhCode kMhBlackCodes[kMhCodeCount] = {
    // terminating codes, runs 0..63
    {0x37, 10}, {0x02, 3}, {0x03, 2}, {0x02, 2}, {0x03, 3}, {0x03, 4}, {0x02, 4}, {0x03, 5},
    {0x05, 6}, {0x04, 6}, {0x04, 7}, {0x05, 7}, {0x07, 7}, {0x04, 8}, {0x07, 8}, {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11},
    {0x28, 11}, {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12},
    {0x68, 12}, {0x69, 12}, {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12},
    {0xD5, 12}, {0xD6, 12}, {0xD7, 12}, {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12},
    {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12}, {0x64, 12}, {0x65, 12}, {0x52, 12},
    {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12}, {0x28, 12}, {0x58, 12},
    {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
    // make-up codes, 64..1728
    {0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13},
    // extended make-up codes, 1792..2560
    MH_EXTENDED_MAKEUP,
};

#undef MH_EXTENDED_MAKEUP

// Tables derived from the code words, wrapped in structs so that they can
// be computed at compile time and still be handed out as plain arrays.
struct MhLengthColumn {
    uint8_t length[kMhCodeCount];
};

struct MhByteTable {
    uint8_t value[256];
};

constexpr MhLengthColumn mhLengthsOf(const MhCode (&codes)[kMhCodeCount]) {
    MhLengthColumn column{};
    for (uint32_t i = 0; i < kMhCodeCount; ++i) column.length[i] = codes[i].length;
    return column;
}

// For each byte value, the number of bits equal to `bit` at its most
// significant end (8 when the whole byte is made of them).
constexpr MhByteTable mhLeadingBitsOf(uint32_t bit) {
    MhByteTable table{};
    for (uint32_t value = 0; value < 256; ++value) {
        uint8_t n = 0;
        while (n < 8 && ((value >> (7 - n)) & 1) == bit) ++n;
        table.value[value] = n;
    }
    return table;
}

// The code-length columns, which the decoder consults after a lookup.
inline constexpr MhLengthColumn kMhWhiteLengths = mhLengthsOf(kMhWhiteCodes);
inline constexpr MhLengthColumn kMhBlackLengths = mhLengthsOf(kMhBlackCodes);

// The encoder's run-count tables: leading zero bits (8 for 0x00) and
// leading one bits (8 for 0xFF).
inline constexpr MhByteTable kMhLeadingZeros = mhLeadingBitsOf(0);
inline constexpr MhByteTable kMhLeadingOnes = mhLeadingBitsOf(1);
