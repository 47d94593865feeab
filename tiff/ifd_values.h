// Reading the values of one IFD entry: integer arrays widened to 32 bits,
// rationals, bytes, and bounds against the file.
//
// Every reader answers FLT_OK; kIfdInvalid (the interpretation's result 0)
// when the values do not lie inside the file or memory is refused; or
// FLT_ERR_SEEK / FLT_ERR_READ when the host fails to deliver values that
// lie inside the file.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "tiff/tiff_stream.h"

struct Rational {
    uint32_t numerator;
    uint32_t denominator;
};

// The result of an IFD that cannot be interpreted.
constexpr Status kIfdInvalid = 0;

// Whether `bytes` bytes starting at `offset` lie inside the file.
inline bool fitsInFile(const TiffStream& stream, uint64_t offset, uint64_t bytes) {
    return offset <= stream.endPos && bytes <= stream.endPos - offset;
}

// Bytes of one value as the integer readers take it: 1, 2 or 4 for the
// integer types, 4 for any other type.
uint32_t integerSize(uint16_t type);

// The first n values of the entry (n <= its count), each widened to 32
// bits (signed types sign-extended), from the value field when the
// entry's values fit there, else from its offset.
[[nodiscard]] Status readIntegers(const TiffStream& stream, const IfdEntry& entry, uint32_t* out,
                                  uint32_t n);

// A new host block of the entry's values widened to 32 bits, followed by
// a 0 (the caller releases it with hostFree).
[[nodiscard]] Status readWidenedArray(const TiffStream& stream, const IfdEntry& entry,
                                      uint32_t*& values);

// n consecutive rationals at `offset`, in host order.
[[nodiscard]] Status readRationals(const TiffStream& stream, uint32_t offset, Rational* out,
                                   uint32_t n);

// n raw bytes at `offset`.
[[nodiscard]] Status readBytesAt(const TiffStream& stream, uint32_t offset, void* out, uint32_t n);
