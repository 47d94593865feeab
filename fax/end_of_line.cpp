#include "fax/end_of_line.h"

namespace fax {
namespace {

constexpr uint32_t kWindowFill = 56;

// Drops zero bits up to and including the next 1 bit, counting them into
// `zeros` (which may already hold the zeros just before). False when the
// strip ends before a 1.
bool dropZerosAndOne(BitReader& in, uint32_t& zeros) {
    for (;;) {
        in.need(kWindowFill);
        if (in.bits() == 0) return false;
        const uint32_t z = in.leadingZeros();
        zeros += z;
        if (z < in.bits()) {
            in.consume(z + 1);
            return true;
        }
        in.consume(z);
    }
}

}  // namespace

Eol skipEol(BitReader& in) {
    in.need(kWindowFill);
    const uint32_t z = in.leadingZeros();
    if (z < kEolZeros) return z < in.bits() ? Eol::Absent : Eol::StripEnd;
    uint32_t zeros = 0;
    return dropZerosAndOne(in, zeros) ? Eol::Consumed : Eol::StripEnd;
}

bool eolFollows(BitReader& in) {
    in.need(kWindowFill);
    return in.leadingZeros() >= kEolZeros;
}

bool findNextEol(BitReader& in) {
    for (;;) {
        uint32_t zeros = 0;
        if (!dropZerosAndOne(in, zeros)) return false;
        if (zeros >= kEolZeros) return true;
    }
}

}  // namespace fax
