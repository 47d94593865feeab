// The rows of one coded strip, one at a time, as changing elements. Every
// strip is a fresh encoding: it starts on an imaginary white reference row,
// and its rows keep coming (white) after its data has ended, so that the
// page always gets every row it asks for.
//
// Damage, where the codes stop making sense:
//   Group 3: the damaged row is kept as far as it decoded (the rest of it
//   white), and decoding resynchronises at the next end-of-line word. In a
//   strip whose first row begins with an end-of-line word, a row that ends
//   before the next one does was damaged too (its codes happened to fill
//   the row): the bits up to the next end-of-line word are skipped. A
//   two-dimensional row coded against a damaged row is decoded as coded;
//   rows are exact again from the next one-dimensionally coded row.
//   Group 4: the damaged row is kept as far as it decoded, and every row
//   after it in the strip is white.
// An end-of-line word right after an end-of-line word (RTC in Group 3) and
// any end-of-line word where a Group 4 row should start (EOFB) end the
// strip's data.
#pragma once

#include <cstdint>

#include "fax/bit_reader.h"
#include "fax/changing_elements.h"

namespace fax {

class StripRows {
public:
    // kind: FAX_G3_1D, FAX_G3_2D or FAX_G4. The two element lists hold
    // elementSlots(width) entries each.
    StripRows(BitReader& in, uint32_t kind, int32_t width, int32_t* listA, int32_t* listB)
        : in_(in), kind_(kind), width_(width), reference_{listA, 0}, coded_{listB, 0} {}

    // Starts on the strip the bit reader was restarted on.
    void start();

    // The next row; valid until the next call.
    const ElementRow& next();

private:
    const ElementRow& white();
    const ElementRow& nextGroup3();
    const ElementRow& nextGroup4();
    // The coded row becomes the reference for the next one.
    const ElementRow& keepCoded();

    BitReader& in_;
    uint32_t kind_;
    int32_t width_;
    ElementRow reference_;
    ElementRow coded_;
    bool ended_ = false;       // the strip's data is done
    bool firstRow_ = true;
    bool rowsHaveEol_ = false; // Group 3: the strip's first row began with an EOL
    bool eolPending_ = false;  // Group 3: resynchronising consumed this row's EOL
};

}  // namespace fax
