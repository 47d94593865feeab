// Reading the values of one IFD entry that lie outside the entry: numeric
// arrays widened to 32 bits, rationals, and bounds against the file.
#pragma once

#include <cstdint>

#include "tiff/tiff_stream.h"

struct Rational {
    uint32_t numerator;
    uint32_t denominator;
};

// Whether `bytes` bytes starting at `offset` lie inside the file.
inline bool fitsInFile(const TiffStream& stream, uint64_t offset, uint64_t bytes) {
    return offset <= stream.endPos && bytes <= stream.endPos - offset;
}

// A new host block of count 32-bit values of the entry followed by a 0:
// from the value field for one value or two SHORTs, otherwise read from the
// entry's offset (16 bits each for SHORT, 32 bits else, widened). Null when
// the values do not fit in the file, a read is short or memory is refused.
uint32_t* readWidenedArray(const TiffStream& stream, const IfdEntry& entry);

// The n 16-bit values of a SHORT-like entry (inline for n <= 2) into out.
bool readShortValues(const TiffStream& stream, const IfdEntry& entry, uint16_t* out, uint32_t n);

// n consecutive rationals at `offset`, in host order.
bool readRationals(const TiffStream& stream, uint32_t offset, Rational* out, uint32_t n);
