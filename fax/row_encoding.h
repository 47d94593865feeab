// Coding one row from its changing elements: one-dimensionally (Modified
// Huffman runs) or two-dimensionally against the reference row (the modes
// of T.4 Modified READ and T.6, chosen as T.4 prescribes: pass when b2
// lies left of a1, vertical when a1 is within 3 of b1, else horizontal).
#pragma once

#include <cstdint>

#include "fax/bit_writer.h"
#include "fax/changing_elements.h"

namespace fax {

void encodeOneDRow(BitWriter& out, const ElementRow& row, int32_t width);
void encodeTwoDRow(BitWriter& out, const ElementRow& reference, const ElementRow& row, int32_t width);

}  // namespace fax
