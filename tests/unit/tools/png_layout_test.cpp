// tiffhost's PNG layout on bitmaps the module delivers only with help from
// outside the bitmap (a ColorMap read through fltGetTag) or not at all
// today: which PNG each becomes and what its rows hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tiffhost/png_layout.h"

namespace {

struct Converted {
    bool planned = false;
    std::string error;
    PngHeader header;
    std::vector<uint8_t> row;
};

// Plans the bitmap of one row and converts that row.
Converted convertRow(LoadedBitmap bitmap, const std::vector<uint8_t>& row) {
    bitmap.height = 1;
    bitmap.bytesPerLine = static_cast<int32_t>(row.size());
    Converted out;
    PngRows rows;
    out.planned = rows.plan(bitmap, out.header, out.error);
    if (out.planned) {
        out.row.resize(out.header.rowBytes);
        rows.convert(row.data(), out.row.data());
    }
    return out;
}

LoadedBitmap colourBitmap(int32_t width, int32_t bitsPerPixel, int32_t colorCount) {
    LoadedBitmap bitmap;
    bitmap.width = width;
    bitmap.bitsPerPixel = bitsPerPixel;
    bitmap.colorOrder = 1;
    bitmap.colorCount = colorCount;
    return bitmap;
}

TEST(PngLayout, WideIndicesTakeTheirColoursFromTheColorMap) {
    // Three colours; 16-bit indices least significant byte first: 0, 2, 3.
    const std::vector<uint8_t> indices = {0, 0, 2, 0, 3, 0};
    LoadedBitmap bitmap = colourBitmap(3, 16, 256);
    bitmap.colorMap = {0x1000, 0x2000, 0xFF00, 0x0100, 0x0200, 0x0300, 0xA000, 0xB000, 0xC000};
    const Converted wide = convertRow(bitmap, indices);
    ASSERT_TRUE(wide.planned) << wide.error;
    EXPECT_EQ(wide.header.colorType, PNG_RGB);
    EXPECT_EQ(wide.header.bitDepth, 8);
    // High bytes of a 16-bit map; an index past the map is black.
    EXPECT_EQ(wide.row, (std::vector<uint8_t>{0x10, 0x01, 0xA0, 0xFF, 0x03, 0xC0, 0, 0, 0}));

    // A map of 8-bit values gives its low bytes, as the module's own
    // palettes do.
    bitmap.colorMap = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Converted narrow = convertRow(bitmap, indices);
    ASSERT_TRUE(narrow.planned) << narrow.error;
    EXPECT_EQ(narrow.row, (std::vector<uint8_t>{1, 4, 7, 3, 6, 9, 0, 0, 0}));

    // Without a way to read the map, colours cannot be told from gray.
    bitmap.colorMap.clear();
    bitmap.colorMapKnown = false;
    const Converted unknown = convertRow(bitmap, indices);
    EXPECT_FALSE(unknown.planned);
    EXPECT_NE(unknown.error.find("lacks fltGetTag"), std::string::npos) << unknown.error;
}

TEST(PngLayout, ColourPixelsWithoutAColorMap) {
    const struct Case {
        const char* name;
        int32_t bitsPerPixel;
        bool bigEndianFile;
        std::vector<uint8_t> row;  // two pixels
        int bitDepth;
        int significantBits;
        std::vector<uint8_t> png;
    } cases[] = {
        // 5-5-5 words in the file's byte order: 0x7C1F, 0x03E0.
        {"5-5-5, little-endian",
         16,
         false,
         {0x1F, 0x7C, 0xE0, 0x03},
         8,
         5,
         {0xFF, 0, 0xFF, 0, 0xFF, 0}},
        {"5-5-5, big-endian",
         16,
         true,
         {0x7C, 0x1F, 0x03, 0xE0},
         8,
         5,
         {0xFF, 0, 0xFF, 0, 0xFF, 0}},
        // 4-4-4 RGB, packed: F 8 0 | 1 2 3.
        {"4-4-4", 12, false, {0xF8, 0x01, 0x23}, 8, 4, {0xFF, 0x88, 0, 0x11, 0x22, 0x33}},
        // 3-3-3 RGB, packed: 7 0 4 | 1 2 3 = 111 000 100 001 010 011.
        {"3-3-3", 9, false, {0xE2, 0x14, 0xC0}, 8, 3, {0xFF, 0, 0x92, 0x24, 0x49, 0x6D}},
    };
    for (const Case& c : cases) {
        LoadedBitmap bitmap = colourBitmap(2, c.bitsPerPixel, 0);
        bitmap.bigEndianFile = c.bigEndianFile;
        const Converted out = convertRow(bitmap, c.row);
        ASSERT_TRUE(out.planned) << c.name << ": " << out.error;
        EXPECT_EQ(out.header.colorType, PNG_RGB) << c.name;
        EXPECT_EQ(out.header.bitDepth, c.bitDepth) << c.name;
        EXPECT_EQ(out.header.significantBits, c.significantBits) << c.name;
        EXPECT_EQ(out.row, c.png) << c.name;
    }
    // 16-bit colour could be palette indices whose map the module dropped.
    LoadedBitmap unsure = colourBitmap(2, 16, 0);
    unsure.colorMapKnown = false;
    EXPECT_FALSE(convertRow(unsure, {0, 0, 0, 0}).planned);
}

}  // namespace
