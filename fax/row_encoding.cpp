/*
 * Turns a row's changing elements into code words, either as alternating white and black runs or
 * as modes relative to the reference row. In both, the parity of an element's index gives the
 * current colour, even for white. The lists must carry their sentinels, because the
 * two-dimensional coder reads past the last element.
 */
#include "fax/row_encoding.h"

#include "fax/run_codes.h"
#include "fax/two_d_modes.h"

namespace fax {
namespace {

inline void putRun(BitWriter& out, uint32_t colour, int32_t run) {
    forEachRunWord(colour ? kMhBlackCodes : kMhWhiteCodes, static_cast<uint32_t>(run),
                   [&](const MhCode& code) { out.put(code.value, code.length); });
}

inline void putMode(BitWriter& out, const ModeWord& word) { out.put(word.value, word.length); }

}  // namespace

void encodeOneDRow(BitWriter& out, const ElementRow& row, int32_t width) {
    int32_t from = 0;
    uint32_t i = 0;
    for (; i < row.count; ++i) {
        putRun(out, i & 1, row.at[i] - from);
        from = row.at[i];
    }
    // The last run reaches the width: elements 3 and 7 in a row of 10 pixels give white 3, black
    // 4, white 3.
    putRun(out, i & 1, width - from);
}

void encodeTwoDRow(BitWriter& out, const ElementRow& reference, const ElementRow& row, int32_t width) {
    const int32_t* ref = reference.at;
    const int32_t* at = row.at;
    uint32_t a1 = 0;  // index of a1 in the row; its parity is a0's colour
    uint32_t b1 = 0;  // index of b1 in the reference, of the same parity
    int32_t a0 = -1;
    while (a0 < width) {
        b1 = advanceB1(ref, b1, a0);
        const int32_t b2 = ref[b1 + 1];
        if (b2 < at[a1]) {
            putMode(out, kPassWord);
            a0 = b2;
            b1 += 2;
            continue;
        }
        const int32_t delta = at[a1] - ref[b1];
        if (delta >= -kMaxVerticalDelta && delta <= kMaxVerticalDelta) {
            putMode(out, kVerticalWords[delta + kMaxVerticalDelta]);
            a0 = at[a1];
            ++a1;
            b1 = flipB1(b1);
            continue;
        }
        // Before the first element a0 is -1, but runs count from pixel 0. Against a white
        // reference of 20 pixels, elements 5 and 12 give white 5 and black 7 here, then a vertical
        // word of delta 0.
        const int32_t from = a0 < 0 ? 0 : a0;
        putMode(out, kHorizontalWord);
        putRun(out, a1 & 1, at[a1] - from);
        putRun(out, (a1 & 1) ^ 1, at[a1 + 1] - at[a1]);
        a0 = at[a1 + 1];
        a1 += 2;
    }
}

}  // namespace fax
