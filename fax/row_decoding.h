// Decoding one coded row into its changing elements: one-dimensionally
// (Modified Huffman runs) or two-dimensionally against the reference row
// (the modes of T.4 Modified READ and T.6).
//
// A row that cannot be decoded to its end is closed where the decoding
// stopped: the runs decoded so far are kept and the rest of the row is
// white. Elements never pass the width, and the list never passes its
// capacity.
#pragma once

#include <cstdint>

#include "fax/bit_reader.h"
#include "fax/changing_elements.h"

namespace fax {

enum class RowEnd {
    Complete,  // the row's codes reached its width
    Damaged,   // a word that is no code here, a run past the width, the
               // strip's end inside the row, or more elements than fit
    Zeros,     // zero bits where a code should start, as many as begin an
               // end-of-line word (or fill, or damage); not consumed
};

RowEnd decodeOneDRow(BitReader& in, ElementRow& row, int32_t width);
RowEnd decodeTwoDRow(BitReader& in, const ElementRow& reference, ElementRow& row, int32_t width);

}  // namespace fax
