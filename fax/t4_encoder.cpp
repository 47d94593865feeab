#include "fax/end_of_line.h"
#include "fax/row_encoding.h"
#include "fax/strip_encoding.h"

namespace fax {

void encodeGroup3Row(BitWriter& out, bool twoD, uint32_t k, uint32_t rowIndex,
                     const ElementRow& reference, const ElementRow& row, int32_t width) {
    // Fill so that (bits so far + fill + 12) is a whole number of bytes.
    out.put(0, (4 - out.bitInByte()) & 7);
    out.put(kEolWord, kEolLength);
    const bool oneD = !twoD || rowIndex % k == 0;
    if (twoD) out.put(oneD ? 1 : 0, 1);
    if (oneD)
        encodeOneDRow(out, row, width);
    else
        encodeTwoDRow(out, reference, row, width);
}

}  // namespace fax
