// Group 3 rows (T.4): each row may begin with an end-of-line word (with
// fill bits before it, or without); in two-dimensional coding a tag bit
// follows it, 1 for a row coded one-dimensionally, 0 for a row coded
// against the row above. A two-dimensional row without an end-of-line word
// has no tag and is coded two-dimensionally.
#include "fax/end_of_line.h"
#include "fax/row_decoding.h"
#include "fax/strip_rows.h"
#include "host/fax_codec.h"

namespace fax {

const ElementRow& StripRows::nextGroup3() {
    const bool twoD = kind_ == FAX_G3_2D;
    bool eol = eolPending_;
    eolPending_ = false;
    if (!eol) {
        const Eol found = skipEol(in_);
        if (found == Eol::StripEnd) {
            ended_ = true;
            return white();
        }
        eol = found == Eol::Consumed;
    }
    if (firstRow_) {
        rowsHaveEol_ = eol;
        firstRow_ = false;
    } else if (!eol && rowsHaveEol_) {
        // The row before ended early: what follows it up to the next
        // end-of-line word is the rest of its damage.
        if (!findNextEol(in_)) {
            ended_ = true;
            return white();
        }
        eol = true;
    }
    bool oneD = !twoD;
    if (eol && twoD) {
        in_.need(1);
        if (in_.bits() == 0) {
            ended_ = true;
            return white();
        }
        oneD = in_.peek(1) == 1;
        in_.consume(1);
    }
    // An end-of-line word right after one: the return to control (RTC).
    if (eol && eolFollows(in_)) {
        ended_ = true;
        return white();
    }

    const RowEnd end = oneD ? decodeOneDRow(in_, coded_, width_)
                            : decodeTwoDRow(in_, reference_, coded_, width_);
    // An end-of-line word inside the row begins the next row; anything
    // else that stopped the row is skipped up to the next end-of-line word.
    if (end == RowEnd::Damaged || (end == RowEnd::Zeros && !eolFollows(in_))) {
        if (findNextEol(in_))
            eolPending_ = true;
        else
            ended_ = true;
    }
    return keepCoded();
}

}  // namespace fax
