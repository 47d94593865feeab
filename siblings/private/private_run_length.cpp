/*
 * Codes a row in one pass: bytes that do not repeat enough pile up from literalStart until a
 * worthwhile repeat or the row's end writes them out. No state outlives the call, so each row
 * starts with a new control byte, as PrivateRowReader expects.
 */
#include "siblings/private/private_run_length.h"

#include <cstring>

namespace {

constexpr uint32_t kMaxLiteral = 128;
constexpr uint32_t kMaxRepeat = 129;
// A repeat shorter than this inside literals costs more than it saves.
constexpr uint32_t kWorthwhileRepeat = 3;

uint32_t repeatAt(const uint8_t* row, uint32_t at, uint32_t size) {
    uint32_t n = 1;
    while (at + n < size && n < kMaxRepeat && row[at + n] == row[at]) ++n;
    return n;
}

uint32_t putLiterals(const uint8_t* from, uint32_t n, uint8_t* out) {
    uint32_t written = 0;
    while (n != 0) {
        const uint32_t step = n < kMaxLiteral ? n : kMaxLiteral;
        out[written] = static_cast<uint8_t>(step - 1);
        std::memcpy(out + written + 1, from, step);
        written += step + 1;
        from += step;
        n -= step;
    }
    return written;
}

}  // namespace

uint32_t encodeRunLength(const uint8_t* row, uint32_t size, uint8_t* out) {
    uint32_t written = 0;
    uint32_t literalStart = 0;
    uint32_t at = 0;
    while (at < size) {
        const uint32_t repeat = repeatAt(row, at, size);
        // A pair is coded as a repeat only where no literal run is open.
        if (repeat >= kWorthwhileRepeat || (repeat == 2 && literalStart == at)) {
            written += putLiterals(row + literalStart, at - literalStart, out + written);
            // The cap in repeatAt keeps the sum within a byte: 2 gives 0x80 and 129 gives 0xFF.
            out[written++] = static_cast<uint8_t>(repeat + 0x7E);
            out[written++] = row[at];
            at += repeat;
            literalStart = at;
        } else {
            // The bytes join the open literal run: A B B C becomes 03 A B B C, five bytes, where
            // splitting out the pair would take six.
            at += repeat;
        }
    }
    written += putLiterals(row + literalStart, at - literalStart, out + written);
    return written;
}
