// The two blocks the fax reader hands to the fax codec library.
#include <gtest/gtest.h>

#include "load/fax_reader.h"
#include "tiff/image_descriptor.h"

namespace {

// Everything not set here stays zero through the value initialisation, so xResolution, yResolution
// and rowsPerStrip count as missing until a test fills them in. The width equals tileWidth, which
// is what makes the page count as one of strips.
ImageDescriptor faxPage(int32_t compression, uint32_t t4Options = 0) {
    ImageDescriptor d{};
    d.compression = compression;
    d.t4Options = t4Options;
    d.width = d.tileWidth = 1728;
    d.height = d.fullHeight = 100;
    d.fillOrder = 1;
    d.photometric = 0;
    d.orientation = 1;
    d.orientationCode = 0;
    d.stripCount = 1;
    return d;
}

HostBitmap target(int32_t width = 1728, int32_t height = 100) {
    HostBitmap b{};
    b.width = width;
    b.height = height;
    b.bitsPerPixel = 1;
    return b;
}

TEST(FaxReader, KindFromCompressionAndT4Options) {
    const FileOptions options{};
    const HostBitmap t = target();
    // Only bit 0 of T4Options picks the two-dimensional kind: 5 is binary 101 and has it, 4 is
    // binary 100 and has not. Compression 4 is G4 even with that bit set.
    EXPECT_EQ(faxParametersOf(faxPage(3, 5), t, options).kind, FAX_G3_2D);
    EXPECT_EQ(faxParametersOf(faxPage(3, 4), t, options).kind, FAX_G3_1D);
    EXPECT_EQ(faxParametersOf(faxPage(3, 0), t, options).kind, FAX_G3_1D);
    EXPECT_EQ(faxParametersOf(faxPage(4, 1), t, options).kind, FAX_G4);
}

TEST(FaxReader, FlagsWordCarriesOrientationPolarityAndFillOrder) {
    const FileOptions options{};
    const HostBitmap t = target();
    ImageDescriptor d = faxPage(4);
    d.fillOrder = 2;
    // Orientation 1 gives 0x1 and fill order 2 adds 0x8, which makes 0x9; photometric 1 then adds
    // 0x4, which makes 0xD.
    EXPECT_EQ(faxParametersOf(d, t, options).flags, 0x9u);
    d.photometric = 1;
    EXPECT_EQ(faxParametersOf(d, t, options).flags, 0xDu);
    // Orientation 1..8 through its host code.
    const uint32_t codes[9] = {0, 0, 1, 3, 2, 5, 4, 7, 8};
    // Indexed by orientation, so entry 0 is unused. Orientation 4 sets no bit.
    const uint32_t bits[9] = {0, 0x1, 0x200, 0x80, 0, 0x100, 0x10, 0x400, 0x20};
    for (int o = 1; o <= 8; ++o) {
        ImageDescriptor page = faxPage(3);
        page.orientation = o;
        page.orientationCode = codes[o];
        EXPECT_EQ(faxParametersOf(page, t, options).flags, bits[o]) << "Orientation " << o;
    }
}

TEST(FaxReader, TargetGeometryAndDefaultResolutions) {
    FileOptions options{};
    options.defaultXResolution = 204;
    options.defaultYResolution = 98;
    ImageDescriptor d = faxPage(4);
    d.yResolution = 196;
    // The target differs from the 1728 x 100 page, so the sizes below can only come from the
    // bitmap. Each resolution falls back by itself: x is missing and becomes 204, y keeps its own
    // 196.
    const FaxParameters p = faxParametersOf(d, target(1700, 90), options);
    EXPECT_EQ(p.width, 1700);
    EXPECT_EQ(p.height, 90);
    EXPECT_EQ(p.bitsPerPixel, 1u);
    EXPECT_EQ(p.reserved6, 0u);
    EXPECT_EQ(p.xResolution, 204);
    EXPECT_EQ(p.yResolution, 196);
}

TEST(FaxReader, RowsPerStripDefaultsToTheTargetHeightForStrips) {
    // The checks on these arrays compare addresses: the strip info points at the caller's arrays,
    // which must outlive it.
    const uint32_t offsets[2] = {8, 0}, counts[2] = {100, 0};
    ImageDescriptor d = faxPage(4);
    d.rowsPerStrip = 0;
    FaxStripInfo s = faxStripInfoOf(d, target(1728, 77), offsets, counts);
    EXPECT_EQ(s.stripWidth, 1728);
    EXPECT_EQ(s.rowsPerStrip, 77);
    EXPECT_EQ(s.stripOffsets, offsets);
    EXPECT_EQ(s.stripByteCounts, counts);
    EXPECT_EQ(s.stripCount, 1u);
    d.rowsPerStrip = 16;
    EXPECT_EQ(faxStripInfoOf(d, target(1728, 77), offsets, counts).rowsPerStrip, 16);
    // Tiles keep their TileLength, also when it is missing.
    d.tileWidth = 256;
    // A tileWidth of 256 against a width of 1728 makes this a tiled page, so the 0 is passed on
    // instead of becoming 77.
    d.rowsPerStrip = 0;
    EXPECT_EQ(faxStripInfoOf(d, target(1728, 77), offsets, counts).rowsPerStrip, 0);
}

}  // namespace
