// End-of-line words: eleven or more zero bits and a 1 (000000000001, with
// fill bits: any number of zeros before it). They begin Group 3 rows, and
// two or more in a row end a strip (RTC, six of them, and EOFB, two).
#pragma once

#include "fax/bit_reader.h"

namespace fax {

constexpr uint32_t kEolZeros = 11;
constexpr uint32_t kEolWord = 0x001;
constexpr uint32_t kEolLength = 12;

enum class Eol {
    Absent,     // the next bits are no end-of-line word; nothing consumed
    Consumed,   // an end-of-line word (and its fill) was consumed
    StripEnd,   // the strip ends in zero bits or has no more bits
};

// Consumes an end-of-line word and its fill when one comes next.
Eol skipEol(BitReader& in);

// Whether an end-of-line word comes next (nothing consumed).
bool eolFollows(BitReader& in);

// Resynchronisation: drops bits up to and including the next end-of-line
// word. False when the strip ends first.
bool findNextEol(BitReader& in);

}  // namespace fax
