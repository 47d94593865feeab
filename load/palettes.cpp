/*
 * Fills a page's palette from a computed gray ramp, from the ColorMap in the file, or from the
 * fixed CMYK combinations. All three go through setEntry, which keeps the blue, green, red byte
 * order in one place and leaves the fourth byte alone. Entries past the filled ones are not
 * written.
 */
#include "tiff/tiff_codes.h"
#include "load/palettes.h"

#include "codec/colour_conversions.h"
#include "host/host_block.h"
#include "host/file_io.h"
#include "tiff/byte_order.h"

namespace {

void setEntry(PaletteTable& palette, int32_t i, uint8_t red, uint8_t green, uint8_t blue) {
    palette[4 * i] = blue;
    palette[4 * i + 1] = green;
    palette[4 * i + 2] = red;
}

}  // namespace

Status loadGrayRamp(int32_t photometric, int32_t bitsPerPixel, PaletteTable& palette,
                    int32_t& entries) {
    const bool blackIsZero = photometric == tiff::kBlackIsZero;
    if (bitsPerPixel == 1) {
        entries = 2;
        const uint8_t first = blackIsZero ? 0 : 255;
        setEntry(palette, 0, first, first, first);
        setEntry(palette, 1, 255 - first, 255 - first, 255 - first);
        return FLT_OK;
    }
    if (bitsPerPixel < 1) return FLT_ERR_IMAGE_TYPE;
    const int32_t n = bitsPerPixel >= 8 ? kPaletteEntries : 1 << bitsPerPixel;
    entries = n;
    for (int32_t i = 0; i < n; ++i) {
        // Adding half the divisor rounds to the nearest level: for 3 bits n is 8, and i = 2 gives
        // (510 + 3) / 7 = 73 instead of 72. n is at least 4 here, so the divisor cannot be 0.
        int32_t g = (255 * i + (n - 1) / 2) / (n - 1);
        if (!blackIsZero) g = 255 - g;
        setEntry(palette, i, uint8_t(g), uint8_t(g), uint8_t(g));
    }
    return FLT_OK;
}

Status loadColorMap(const TiffStream& stream, const ImageDescriptor& d, PaletteTable& palette,
                    int32_t& entries) {
    const uint32_t count = static_cast<uint32_t>(d.colorMapCount);
    HostBlock<uint16_t> values;
    if (!values.allocate(count)) return FLT_ERR_NOMEM;
    const Status read = readAt(stream.handle, static_cast<uint32_t>(d.colorMapOffset), values.get(), 2 * count);
    if (read != FLT_OK) return read;
    if (stream.bigEndian()) swapValueArray(values.get(), tiff::kShort, count);

    // The run has to go on from the last red into the first green and so to the map's end.
    bool countsUp = values[0] == 0;
    bool wide = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && values[i] != uint16_t(values[i - 1] + 1)) countsUp = false;
        // One such value makes the whole map 16-bit: 0x00FF then reduces to 0, not 255.
        if (values[i] > 255) wide = true;
    }
    const int32_t n = d.colorMapEntries;  // entries of each colour in the map
    const int32_t used = n < kPaletteEntries ? n : kPaletteEntries;
    for (int32_t i = 0; i < used; ++i) {
        if (countsUp) {
            const uint8_t g = static_cast<uint8_t>(255 * i / n);
            setEntry(palette, i, g, g, g);
            continue;
        }
        const auto reduce = [wide](uint16_t v) { return uint8_t(wide ? v >> 8 : v & 0xFF); };
        // The colours lie n values apart, even when only the first 256 of each are taken.
        setEntry(palette, i, reduce(values[i]), reduce(values[n + i]), reduce(values[2 * n + i]));
    }
    entries = used;
    if (d.photometric == tiff::kCieLab) labPaletteToRgb(palette, used);
    return FLT_OK;
}

void loadCmykPalette(PaletteTable& palette) {
    for (int32_t i = 0; i < 16; ++i) {
        // Black overrides the inks: index 8 gives red 0, green 255, blue 255, while index 9 gives
        // 0, 0, 0.
        const bool cyan = i & 8, magenta = i & 4, yellow = i & 2, black = i & 1;
        setEntry(palette, i, cyan || black ? 0 : 255, magenta || black ? 0 : 255,
                 yellow || black ? 0 : 255);
    }
}
