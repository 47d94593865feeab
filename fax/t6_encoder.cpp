/*
 * Writes Group 4 rows with nothing between them, because the decoder takes an end-of-line word
 * there as the strip's end.
 */
#include "fax/end_of_line.h"
#include "fax/row_encoding.h"
#include "fax/strip_encoding.h"

namespace fax {

void encodeGroup4Row(BitWriter& out, const ElementRow& reference, const ElementRow& row,
                     int32_t width) {
    encodeTwoDRow(out, reference, row, width);
}

void endGroup4Strip(BitWriter& out) {
    out.put(kEolWord, kEolLength);
    out.put(kEolWord, kEolLength);
}

}  // namespace fax
