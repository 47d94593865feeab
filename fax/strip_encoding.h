// The framing of coded rows in a strip, by fax kind.
#pragma once

#include <cstdint>

#include "fax/bit_writer.h"
#include "fax/changing_elements.h"

namespace fax {

// Group 3 (T.4): an end-of-line word before every row, ending on a byte
// boundary (the page declares fill bits); in two-dimensional coding a tag
// bit after it, and every k-th row (from the strip's first) coded
// one-dimensionally.
void encodeGroup3Row(BitWriter& out, bool twoD, uint32_t k, uint32_t rowIndex,
                     const ElementRow& reference, const ElementRow& row, int32_t width);

// Group 4 (T.6): every row two-dimensionally; the strip ends with the
// end-of-facsimile block.
void encodeGroup4Row(BitWriter& out, const ElementRow& reference, const ElementRow& row,
                     int32_t width);
void endGroup4Strip(BitWriter& out);

}  // namespace fax
