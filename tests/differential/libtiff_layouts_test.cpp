// The oracles themselves: every layout writes a file that libtiff reads
// back with the tags and samples the layout promises.
#include "support_libtiff/libtiff_layouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "support/host_rig.h"

namespace testkit {
namespace {}  // namespace

// Layouts print as their names in test reports.
void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

namespace {

class LibtiffLayoutTest : public ::testing::TestWithParam<Layout> {};

// Compares the tags libtiff reported for one page with the layout's parameters. The checks are
// EXPECTs, so one run lists every tag that differs, and the caller's trace adds the page number.
// Tags that only some layouts carry are compared inside a condition on the layout.
void expectTags(const Layout& layout, const LibtiffTags& t) {
    const LayoutParams& p = layout.p;
    EXPECT_EQ(t.pageCount, p.pages);
    EXPECT_EQ(t.width, p.width);
    EXPECT_EQ(t.height, p.height);
    EXPECT_EQ(t.bitsPerSample, p.bitsPerSample);
    EXPECT_EQ(t.samplesPerPixel, p.samplesPerPixel);
    EXPECT_EQ(t.photometric, p.photometric);
    EXPECT_EQ(t.compression, p.compression);
    EXPECT_EQ(t.planar, p.planar);
    EXPECT_EQ(t.orientation, p.orientation);
    EXPECT_EQ(t.fillOrder, p.fillOrder);
    EXPECT_EQ(t.sampleFormat, p.sampleFormat);
    EXPECT_EQ(t.predictor, p.predictor);
    EXPECT_EQ(t.tiled, p.tiled());
    if (p.tiled()) {
        EXPECT_EQ(t.tileWidth, p.tileWidth);
        EXPECT_EQ(t.tileLength, p.tileLength);
    } else {
        // A rowsPerStrip of 0 in a layout stands for one strip holding the whole page: with height
        // 40 and rowsPerStrip 0, libtiff has to report 40.
        EXPECT_EQ(t.rowsPerStrip, p.rowsPerStrip ? p.rowsPerStrip : p.height);
    }
    // A resolutionUnit of 0 means the layout promises no resolution, so only its absence is
    // checked.
    EXPECT_EQ(t.hasResolution, p.resolutionUnit != 0);
    if (p.resolutionUnit != 0) {
        EXPECT_EQ(t.resolutionUnit, p.resolutionUnit);
        EXPECT_FLOAT_EQ(t.xResolution, p.xResolution);
        EXPECT_FLOAT_EQ(t.yResolution, p.yResolution);
    }
    // This builds one entry per extra sample, all of the same type: two extra samples of type 1
    // give {1, 1}, and none gives an empty list.
    EXPECT_EQ(t.extraSampleTypes, std::vector<uint16_t>(p.extraSamples, p.extraSampleType));
    // Photometric 6 is YCbCr, the only one for which the subsampling factors are compared.
    if (p.photometric == 6) {
        EXPECT_EQ(t.ycbcrH, p.ycbcrH);
        EXPECT_EQ(t.ycbcrV, p.ycbcrV);
    }
    if (p.compression == 3) {
        EXPECT_EQ(t.group3Options, p.group3Options);
    }
    EXPECT_EQ(t.hasExif, p.exif);
    if (p.exif) {
        EXPECT_EQ(t.exifDateTimeOriginal, Layout::exifDateTime());
    }
}

// Writes the layout to a temporary file, then checks each page's tags, colour map and samples
// against what the layout computes for that page. Pages count from 1.
TEST_P(LibtiffLayoutTest, LibtiffReadsBackTagsAndSamples) {
    const Layout& layout = GetParam();
    // A codec may be left out when libtiff is built, so such a layout is skipped rather than
    // failed.
    if (!layout.available()) GTEST_SKIP() << "libtiff lacks compression " << layout.p.compression;
    TempFile file(layout.name + ".tif");
    std::string error;
    ASSERT_TRUE(layout.write(file.path(), &error)) << error;
    EXPECT_EQ(libtiffPageCount(file.path()), layout.p.pages);

    for (int page = 1; page <= layout.p.pages; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        LibtiffPage read;
        ASSERT_TRUE(readLibtiffPage(file.path(), page, read, true, &error)) << error;
        expectTags(layout, read.tags);
        EXPECT_EQ(read.tags.colorMap, layout.colorMap(page));

        const std::vector<uint8_t> expected = layout.pixels(page);
        // The sizes must agree before the loop below indexes both buffers by the expected length.
        ASSERT_EQ(read.samples.size(), expected.size());
        ASSERT_EQ(expected.size(), layout.grid().totalBytes());
        if (layout.p.lossy()) {
            double total = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                total += std::abs(read.samples[i] - expected[i]);
            // Lossy coding cannot return exact samples, so the mean absolute difference per byte
            // is bounded: a total of 3000 over 1000 bytes gives 3.0 and passes, 4.0 does not.
            EXPECT_LT(total / expected.size(), 4.0);
        } else {
            // Comparing inside EXPECT_TRUE keeps a failure to one short message instead of a dump
            // of both buffers.
            EXPECT_TRUE(read.samples == expected) << "samples differ";
        }
        // Pages differ from each other, so a reader that always returns the
        // first page is caught.
        if (page > 1) {
            EXPECT_NE(expected, layout.pixels(page - 1));
        }
        // Every page libtiff can render is renderable in full.
        if (!read.rgba.empty()) {
            // The rendering holds one element per pixel, whatever the page's samples per pixel.
            EXPECT_EQ(read.rgba.size(), size_t{layout.p.width} * layout.p.height);
        }
    }
}

// The layout's name becomes part of the test's name unchanged, so it must be unique and hold only
// letters, digits and underscores, as GoogleTest requires.
std::string layoutName(const ::testing::TestParamInfo<Layout>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(All, LibtiffLayoutTest, ::testing::ValuesIn(libtiffLayouts()), layoutName);

// The set of layouts keeps covering what the differential tests rely on.
TEST(LibtiffLayouts, CoverTheFeaturesTheModuleReads) {
    std::set<uint32_t> bits, pixelBits, photometrics, compressions, pageCounts, units;
    bool ii = false, mm = false, tiled = false, planar = false, predictor = false;
    bool exif = false, alpha = false, signedSamples = false, subsampled = false;
    for (const Layout& l : libtiffLayouts()) {
        const LayoutParams& p = l.p;
        bits.insert(p.bitsPerSample);
        // Bits per pixel is the product over all samples: 8 bits by 3 samples count as 24, 16 by 4
        // as 64.
        pixelBits.insert(p.bitsPerSample * p.samplesPerPixel);
        photometrics.insert(p.photometric);
        compressions.insert(p.compression);
        pageCounts.insert(p.pages);
        units.insert(p.resolutionUnit);
        (p.bigEndian ? mm : ii) = true;
        tiled |= p.tiled();
        planar |= p.planar == 2;
        predictor |= p.predictor == 2;
        exif |= p.exif;
        alpha |= p.extraSamples > 0;
        signedSamples |= p.sampleFormat == 2;
        // Factors of 2 by 1 count as subsampled, 1 by 1 does not.
        subsampled |= p.photometric == 6 && p.ycbcrH * p.ycbcrV > 1;
    }
    EXPECT_GE(libtiffLayouts().size(), 30u);
    // Each value has to occur in at least one layout, not in any particular combination. Layouts
    // count here even when libtiff lacks their codec.
    for (uint32_t b : {1, 2, 4, 8, 12, 16}) EXPECT_TRUE(bits.count(b)) << b << " bits per sample";
    for (uint32_t b : {24, 32, 48, 64}) EXPECT_TRUE(pixelBits.count(b)) << b << " bits per pixel";
    for (uint32_t ph : {0, 1, 2, 3, 4, 5, 6, 8})
        EXPECT_TRUE(photometrics.count(ph)) << "photometric " << ph;
    for (uint32_t c : {1, 2, 3, 4, 5, 7, 8, 32773, 34661})
        EXPECT_TRUE(compressions.count(c)) << "compression " << c;
    for (uint32_t n : {1, 2, 3, 4, 5}) EXPECT_TRUE(pageCounts.count(n)) << n << " pages";
    for (uint32_t u : {0, 2, 3}) EXPECT_TRUE(units.count(u)) << "resolution unit " << u;
    EXPECT_TRUE(ii && mm && tiled && planar && predictor && exif && alpha && signedSamples &&
                subsampled);
}

}  // namespace
}  // namespace testkit
