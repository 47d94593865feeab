/*
 * Sums blue, green and red of the palette's first two entries and compares them to find the darker
 * one.
 */
#include "fax/bitmap_polarity.h"

#include "kernel/kernel_diagnostics.h"

namespace fax {
namespace {

constexpr uint32_t kPaletteBytes = 256 * 4;

// Entries are blue, green, red, 0.
uint32_t brightness(const uint8_t* entry) { return uint32_t{entry[0]} + entry[1] + entry[2]; }

}  // namespace

bool zeroIsBlack(const HostBitmap& bitmap) {
    uint8_t entries[kPaletteBytes];
    if (bitmap.palette == 0 || !kernelPaletteEntries(bitmap.palette, entries, nullptr)) return true;
    // Equal sums give false, so value 1 then counts as black.
    return brightness(entries) < brightness(entries + 4);
}

}  // namespace fax
