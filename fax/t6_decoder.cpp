// Group 4 rows (T.6): every row coded two-dimensionally, the first against
// an imaginary white row, with no end-of-line words; the end-of-facsimile
// block (two end-of-line words) may end the strip.
#include "fax/row_decoding.h"
#include "fax/strip_rows.h"

namespace fax {

const ElementRow& StripRows::nextGroup4() {
    // EOFB where a row should start, or damage anywhere, ends the strip's
    // data: this row keeps what decoded of it (nothing, for EOFB), and every
    // row after it is white.
    if (decodeTwoDRow(in_, reference_, coded_, width_) != RowEnd::Complete) ended_ = true;
    return keepCoded();
}

}  // namespace fax
