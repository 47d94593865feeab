/*
 * Hands out a strip's rows by fax kind, decoding each into one list while the other holds the row
 * above.
 */
#include "fax/strip_rows.h"

#include "host/fax_codec.h"

namespace fax {

void StripRows::start() {
    makeWhite(reference_, width_);
    ended_ = false;
    firstRow_ = true;
    rowsHaveEol_ = false;
    eolPending_ = false;
}

const ElementRow& StripRows::next() {
    if (ended_) return white();
    return kind_ == FAX_G4 ? nextGroup4() : nextGroup3();
}

const ElementRow& StripRows::white() {
    makeWhite(coded_, width_);
    return coded_;
}

// Swaps which list each row uses; no elements are copied.
const ElementRow& StripRows::keepCoded() {
    const ElementRow done = coded_;
    coded_ = reference_;
    reference_ = done;
    return reference_;
}

}  // namespace fax
