/*
 * Chooses how a host row's pixels become one of the depths a private file stores, then applies
 * that choice row by row. planPrivateRows runs first and fills the lookup tables; mapPrivateRow
 * then only reads the plan, so one plan serves all rows of a save. Neither checks the host depth,
 * which must be a nonzero answer of privateHostDepth: that keeps palette indexes within the plan's
 * 256 entries.
 */
#include "siblings/private/private_row_mapping.h"

#include <cstring>

#include "host/sizes.h"

namespace {

constexpr uint8_t kBlack[3] = {0, 0, 0};
constexpr uint8_t kWhite[3] = {255, 255, 255};

// Red, green, blue of palette entry i; a gray ramp without a palette block.
void entryColour(const SaveRows& rows, uint32_t i, uint32_t entries, uint8_t (&rgb)[3]) {
    if (const uint8_t* e = rows.paletteEntry(i)) {
        rgb[0] = e[2];
        rgb[1] = e[1];
        rgb[2] = e[0];
        return;
    }
    // Rounds to the nearest level: with 8 entries, index 3 gives (765 + 3) / 7 = 109. There are at
    // least 2 entries, so the divisor is not zero.
    const uint8_t level = static_cast<uint8_t>((255 * i + (entries - 1) / 2) / (entries - 1));
    rgb[0] = rgb[1] = rgb[2] = level;
}

bool same(const uint8_t (&a)[3], const uint8_t (&b)[3]) { return std::memcmp(a, b, 3) == 0; }

// Palette index of pixel x of a row of `depth`-bit pixels, most
// significant bits first (a pixel may straddle two bytes).
uint32_t indexAt(const uint8_t* row, uint32_t x, uint32_t depth) {
    const uint64_t bit = uint64_t(x) * depth;
    const uint32_t byte = static_cast<uint32_t>(bit >> 3);
    const uint32_t shift = static_cast<uint32_t>(bit & 7);
    uint32_t window = uint32_t(row[byte]) << 8;
    // The next byte is read only when the pixel reaches into it, so the last pixel does not read
    // past the row. At depth 3, pixel 2 starts at bit 6: two of its bits come from this byte and
    // one from the next, and the shift below is 7.
    if (shift + depth > 8) window |= row[byte + 1];
    return (window >> (16 - depth - shift)) & ((1u << depth) - 1);
}

void clearPadding(uint8_t* row, uint32_t width) {
    // For width 10 the mask's low byte is 0xC0, which keeps two pixels. A width divisible by 8 has
    // no padding, and row[width / 8] would lie past the row.
    if (width % 8) row[width / 8] &= static_cast<uint8_t>(0xFF00 >> (width % 8));
}

}  // namespace

int32_t privateHostDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 24: return bitsPerPixel;
    case 12: case 16: case 32: case 48: case 64: return 24;
    default: return 0;
    }
}

void planPrivateRows(uint32_t hostDepth, const SaveRows& rows, PrivateRowPlan& plan) {
    plan.hostDepth = hostDepth;
    if (hostDepth > 8) {
        plan.fileDepth = 24;
        plan.mapping = RowMapping::Copy;
        return;
    }
    const uint32_t entries = 1u << hostDepth;
    bool gray = true;
    for (uint32_t i = 0; i < entries; ++i) {
        entryColour(rows, i, entries, plan.colour[i]);
        const uint8_t* c = plan.colour[i];
        gray = gray && c[0] == c[1] && c[1] == c[2];
        plan.gray[i] = c[0];
    }
    // The two black-and-white palettes are tested before the gray case because they are gray too
    // and would otherwise give 8-bit rows.
    if (hostDepth == 1 && same(plan.colour[0], kBlack) && same(plan.colour[1], kWhite)) {
        plan.fileDepth = 1;
        plan.mapping = RowMapping::Copy;
    } else if (hostDepth == 1 && same(plan.colour[0], kWhite) && same(plan.colour[1], kBlack)) {
        plan.fileDepth = 1;
        plan.mapping = RowMapping::Invert;
    } else {
        plan.fileDepth = gray ? 8 : 24;
        plan.mapping = gray ? RowMapping::Gray : RowMapping::Colour;
    }
}

void mapPrivateRow(const PrivateRowPlan& plan, const uint8_t* hostRow, uint32_t width,
                   uint8_t* fileRow) {
    // The format's widths stop at 2^24, far inside a host size.
    const uint32_t rowBytes = *packedRowBytes(width, plan.fileDepth);
    switch (plan.mapping) {
    case RowMapping::Copy:
        std::memcpy(fileRow, hostRow, rowBytes);
        break;
    case RowMapping::Invert:
        for (uint32_t i = 0; i < rowBytes; ++i) fileRow[i] = static_cast<uint8_t>(~hostRow[i]);
        break;
    case RowMapping::Gray:
        for (uint32_t x = 0; x < width; ++x) fileRow[x] = plan.gray[indexAt(hostRow, x, plan.hostDepth)];
        break;
    case RowMapping::Colour:
        for (uint32_t x = 0; x < width; ++x)
            std::memcpy(fileRow + 3 * x, plan.colour[indexAt(hostRow, x, plan.hostDepth)], 3);
        break;
    }
    if (plan.fileDepth == 1) clearPadding(fileRow, width);
}
