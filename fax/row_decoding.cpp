#include "fax/row_decoding.h"

#include "fax/run_codes.h"
#include "fax/two_d_modes.h"

namespace fax {
namespace {

constexpr int32_t kNoRun = -1;     // a word that is no run here, or cut off by the strip's end
constexpr int32_t kZerosRun = -2;  // eleven or more zeros: an end-of-line word begins
constexpr int32_t kLongRun = -3;   // the run passes the pixels left in the row

// Reads the words of one run of a colour (make-up words, then the
// terminating word) and answers its length, at most `room` pixels.
inline int32_t decodeRun(BitReader& in, const RunLookup& words, int32_t room) {
    uint32_t total = 0;
    for (;;) {
        in.need(kLongBits);
        uint32_t entry = words.shortWords[in.peek(kShortBits)];
        if (entry == 0) {
            entry = words.allWords[in.peek(kLongBits)];
            if (entry == 0) return kNoRun;
            if (entry == kZerosEntry) return kZerosRun;
        }
        const uint32_t length = entry & kLengthMask;
        if (length > in.bits()) return kNoRun;
        in.consume(length);
        const uint32_t part = entry >> kRunShift;
        total += part;
        if (total > static_cast<uint32_t>(room)) return kLongRun;
        if (part < 64) return static_cast<int32_t>(total);
    }
}

inline const RunLookup& runWordsOf(uint32_t elements) {
    return (elements & 1) ? kBlackRuns : kWhiteRuns;
}

// Ends a row that stopped at a0 (-1: before its first element): a black
// run still open ends at a0, so that the rest of the row is white.
inline void closeRow(ElementRow& row, int32_t a0, int32_t width) {
    if (row.count & 1) {
        const int32_t last = row.at[row.count - 1];
        row.at[row.count++] = a0 > last ? a0 : last;
    }
    terminate(row, width);
}

}  // namespace

RowEnd decodeOneDRow(BitReader& reader, ElementRow& row, int32_t width) {
    BitReader in = reader;
    const uint32_t capacity = elementCapacity(static_cast<uint32_t>(width));
    int32_t* at = row.at;
    uint32_t n = 0;
    int32_t a0 = 0;
    RowEnd end = RowEnd::Complete;
    // A white run and a black run at a time, so that each colour's table
    // is a constant of its own line.
    const auto nextRun = [&](const RunLookup& words) {
        const int32_t run = decodeRun(in, words, width - a0);
        if (run < 0 || n == capacity) {
            end = run == kZerosRun ? RowEnd::Zeros : RowEnd::Damaged;
            return false;
        }
        a0 += run;
        at[n++] = a0;
        return a0 < width;
    };
    while (a0 < width && nextRun(kWhiteRuns) && nextRun(kBlackRuns)) {
    }
    row.count = n;
    closeRow(row, a0, width);
    reader = in;
    return end;
}

RowEnd decodeTwoDRow(BitReader& reader, const ElementRow& reference, ElementRow& row,
                     int32_t width) {
    BitReader in = reader;
    const uint32_t capacity = elementCapacity(static_cast<uint32_t>(width));
    const int32_t* ref = reference.at;
    int32_t* at = row.at;
    uint32_t n = 0;
    uint32_t b1 = 0;  // index of b1 in the reference; its parity is a0's colour
    int32_t a0 = -1;
    RowEnd end = RowEnd::Complete;
    while (a0 < width) {
        b1 = advanceB1(ref, b1, a0);
        in.need(kModeBits);
        const ModeEntry mode = kModes.entry[in.peek(kModeBits)];
        // Mode::Zeros has length 0: it passes this check and ends below.
        if (mode.length > in.bits() || n + 2 > capacity) {
            end = RowEnd::Damaged;
            break;
        }
        in.consume(mode.length);
        if (mode.mode == Mode::Vertical) {  // most words of most rows
            const int64_t a1 = int64_t{ref[b1]} + mode.delta;
            if (a1 < (a0 < 0 ? 0 : a0) || a1 > width) {
                end = RowEnd::Damaged;
                break;
            }
            a0 = static_cast<int32_t>(a1);
            at[n++] = a0;
            b1 = flipB1(b1);
        } else if (mode.mode == Mode::Horizontal) {
            const int32_t from = a0 < 0 ? 0 : a0;
            const int32_t first = decodeRun(in, runWordsOf(n), width - from);
            if (first < 0) {
                end = first == kZerosRun ? RowEnd::Zeros : RowEnd::Damaged;
                break;
            }
            at[n++] = from + first;
            a0 = from + first;
            const int32_t second = decodeRun(in, runWordsOf(n), width - a0);
            if (second < 0) {
                end = second == kZerosRun ? RowEnd::Zeros : RowEnd::Damaged;
                break;
            }
            a0 += second;
            at[n++] = a0;
        } else if (mode.mode == Mode::Pass) {
            a0 = ref[b1 + 1];  // b2
            b1 += 2;
        } else {  // zeros (an end-of-line word?), or an extension: uncompressed
                  // mode, which is not decoded
            end = mode.mode == Mode::Zeros ? RowEnd::Zeros : RowEnd::Damaged;
            break;
        }
    }
    row.count = n;
    closeRow(row, a0, width);
    reader = in;
    return end;
}

}  // namespace fax
