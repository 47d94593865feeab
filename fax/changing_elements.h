// A bilevel row as its changing elements: the positions at which its
// colour changes, first from white to black, then back, and so on, in
// order (two elements may be equal where a run has no pixels). After the
// last element the row keeps its colour to the end: white when the count
// is even, black when it is odd. The list is followed by kSentinels copies
// of the row's width, the imaginary changing elements past its end, so that
// b1 and b2 can always be read without a bound check.
//
// Both directions work on these lists: the decoders write them and paint
// rows from them, the encoders find them in packed rows and code them
// against the reference row's list.
#pragma once

#include <cstdint>
#include <optional>

namespace fax {

constexpr uint32_t kSentinels = 4;
// Room for elements beyond the width's worth: a row of w pixels has at most
// w + 2 (an empty white run first, an empty run last); damaged streams may
// try more and are stopped at the capacity.
constexpr uint32_t kExtraElements = 8;

struct ElementRow {
    int32_t* at;     // elementSlots(width) entries
    uint32_t count;  // elements before the sentinels
};

// Elements a row of `width` pixels may hold before its sentinels.
constexpr uint32_t elementCapacity(uint32_t width) { return width + kExtraElements; }
// Entries of an element list: the capacity, one element that closes a
// damaged row, and the sentinels; nullopt when the list could not be sized.
std::optional<uint32_t> elementSlots(uint32_t width);

// Writes the sentinels after the row's elements.
inline void terminate(ElementRow& row, int32_t width) {
    for (uint32_t i = 0; i < kSentinels; ++i) row.at[row.count + i] = width;
}

// An all-white row: no elements.
inline void makeWhite(ElementRow& row, int32_t width) {
    row.count = 0;
    terminate(row, width);
}

// Moves the index of b1 (the reference element of the colour opposite to
// a0's, parity of the index = a0's colour) to the first such element to the
// right of a0. a0 is -1 before the first element of a row is coded.
inline uint32_t advanceB1(const int32_t* reference, uint32_t b1, int32_t a0) {
    while (reference[b1] <= a0) b1 += 2;
    return b1;
}

// After a vertical mode the colour changes: b1's index moves to the other
// parity, one back (a VL delta can leave that element right of a1) or, at
// the very first element, one on; advanceB1 then finds it.
inline uint32_t flipB1(uint32_t b1) { return b1 != 0 ? b1 - 1 : 1; }

// Paints the row into rowBytes bytes, black as 1 bits, first pixel in the
// most significant bit, bits past the last element 0. Whole 8-byte words
// are written: the buffer has room up to the next multiple of 8 past
// rowBytes, and every element is at most rowBytes * 8.
void paintRow(const ElementRow& row, uint8_t* bits, uint32_t rowBytes);

// Finds the changing elements of the first `width` pixels of a packed row
// (1 = black, first pixel in the most significant bit; bits past the width
// are ignored) and terminates the list. The row buffer has 8 bytes of room
// past its (width + 7) / 8 bytes.
void findElements(const uint8_t* bits, int32_t width, ElementRow& row);

}  // namespace fax
