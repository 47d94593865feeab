// Files from the fixture builder read in libtiff as their recipes say, in
// both byte orders: the entry encoding (inline SHORT halves, out-of-line
// arrays, rationals) is what a real reader expects.
#include "support/tiff_builder.h"

#include <gtest/gtest.h>

#include "support/host_rig.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

TEST(TiffBuilderInLibtiff, StripPagesReadAsBuilt) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        SCOPED_TRACE(order == ByteOrder::Little ? "II" : "MM");
        TiffBuilder b(order);
        // Two pages: 8-bit RGB in two strips with SHORT strip arrays, then
        // 16-bit gray whose samples are written in the file's order.
        StripPage rgb;
        rgb.width = 5;
        rgb.height = 3;
        rgb.samplesPerPixel = 3;
        rgb.photometric = 2;
        rgb.rowsPerStrip = 2;
        rgb.xResolution = 150;
        rgb.yResolution = 75;
        rgb.resolutionUnit = 3;
        rgb.shortStripArrays = true;
        rgb.strips = {patternBytes(30, 1), patternBytes(15, 2)};
        addStripPage(b, rgb);
        StripPage gray;
        gray.width = 3;
        gray.height = 1;
        gray.bitsPerSample = 16;
        gray.strips = {b.shorts({0x0102, 0xA0B0, 0xFFFF})};
        addStripPage(b, gray).addAscii(305, "builder");
        TempFile file(b.build());

        LibtiffPage page;
        std::string error;
        ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false, &error)) << error;
        EXPECT_EQ(page.tags.pageCount, 2);
        EXPECT_EQ(page.tags.width, 5u);
        EXPECT_EQ(page.tags.samplesPerPixel, 3);
        EXPECT_EQ(page.tags.rowsPerStrip, 2u);
        EXPECT_EQ(page.tags.resolutionUnit, 3);
        EXPECT_FLOAT_EQ(page.tags.xResolution, 150);
        std::vector<uint8_t> rows = rgb.strips[0];
        rows.insert(rows.end(), rgb.strips[1].begin(), rgb.strips[1].end());
        EXPECT_EQ(page.samples, rows);

        ASSERT_TRUE(readLibtiffPage(file.path(), 2, page, false, &error)) << error;
        EXPECT_EQ(page.tags.bitsPerSample, 16);
        ASSERT_EQ(page.samples.size(), 6u);
        const uint16_t* samples = reinterpret_cast<const uint16_t*>(page.samples.data());
        EXPECT_EQ(samples[0], 0x0102);
        EXPECT_EQ(samples[1], 0xA0B0);
        EXPECT_EQ(samples[2], 0xFFFF);
    }
}

}  // namespace
}  // namespace testkit
