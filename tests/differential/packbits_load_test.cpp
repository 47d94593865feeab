// libtiff writes PackBits pages in many layouts; fltLoad must deliver the
// samples libtiff decodes from them (after the conversions the host's
// bitmap asks for: CMYK to RGB, planes interleaved).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <random>

#include "codec/reverse_bits.h"
#include "frame/entry_points.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support_libtiff/compressed_pages.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs PackBits pages through fltLoad and compares the result with a reference that does not come
// from the module's own decoder. A table entry becomes a Layout, the Layout writes a temporary
// file, libtiff decodes that file, and the rows fltLoad hands to the host must equal libtiff's
// samples after conversion to host form. Further tests compare packed layouts with uncompressed
// copies, check the raw bytes behind FillOrder 2, cover the "Oi/G" bit reversal and repeat loads
// under injected faults. The table and the layout helper are shared, so a changed entry can affect
// several tests.
constexpr uint16_t kPackBits = 32773;

using Params = CompressedPage;

// Fixes the compression for every page built from the table, leaving an entry to describe only
// geometry and sample format. The same entry and seed are passed again wherever two files must
// hold the same picture.
Layout layoutOf(const Params& p, uint32_t seed) { return p.layout(kPackBits, seed); }

// Values are positional, so a zero must stand in for an unused tile size whenever a later value is
// given; omitted trailing values take the defaults of CompressedPage. In "rgb8_wide_ii", for
// example, 3 is the rows per strip, the two zeros after it mean no tiles, and 7001 by 9 is the
// page size.
const Params kLayouts[] = {
    {"gray8_ii", 8, 1, 1},
    {"gray8_mm_one_strip", 8, 1, 1, true, 1, 0},
    {"gray8_ii_rps1", 8, 1, 1, false, 1, 1},
    {"gray8_wiz_mm", 8, 1, 0, true},
    {"gray16_ii", 16, 1, 1},
    {"gray16_mm", 16, 1, 1, true},
    {"gray16_mm_one_strip", 16, 1, 1, true, 1, 0},
    {"palette8_ii", 8, 1, 3},
    {"palette8_mm_one_strip", 8, 1, 3, true, 1, 0},
    {"rgb8_ii", 8, 3, 2},
    {"rgb8_mm", 8, 3, 2, true},
    {"rgb8_ii_one_strip", 8, 3, 2, false, 1, 0},
    {"rgb16_ii", 16, 3, 2},
    {"rgb16_mm", 16, 3, 2, true},
    {"rgba8_ii", 8, 4, 2, false, 1, 16, 0, 0, 1},
    {"rgba8_mm_one_strip", 8, 4, 2, true, 1, 0, 0, 0, 1},
    {"rgba16_mm", 16, 4, 2, true, 1, 16, 0, 0, 1},
    {"cmyk8_ii", 8, 4, 5},
    {"cmyk8_mm", 8, 4, 5, true},
    {"cmyk16_ii", 16, 4, 5},
    {"cmyk16_mm_one_strip", 16, 4, 5, true, 1, 0},
    // Separated planes.
    {"rgb8_planar_ii", 8, 3, 2, false, 2},
    {"rgb8_planar_mm_one_strip", 8, 3, 2, true, 2, 0},
    {"rgb8_planar_ii_rps7", 8, 3, 2, false, 2, 7},
    {"rgb16_planar_mm", 16, 3, 2, true, 2},
    {"rgba8_planar_ii", 8, 4, 2, false, 2, 16, 0, 0, 1},
    {"cmyk8_planar_mm", 8, 4, 5, true, 2},
    // Tiles (the page is not a whole number of tiles).
    {"gray8_tiled_ii", 8, 1, 1, false, 1, 0, 32, 32},
    {"gray16_tiled_mm", 16, 1, 1, true, 1, 0, 16, 16},
    {"palette8_tiled_mm", 8, 1, 3, true, 1, 0, 16, 32},
    {"rgb8_tiled_ii", 8, 3, 2, false, 1, 0, 32, 16},
    {"rgb16_tiled_mm", 16, 3, 2, true, 1, 0, 16, 16},
    {"rgba8_tiled_mm", 8, 4, 2, true, 1, 0, 32, 32, 1},
    {"cmyk8_tiled_ii", 8, 4, 5, false, 1, 0, 16, 16},
    {"rgb8_tiled_planar_mm", 8, 3, 2, true, 2, 0, 16, 32},
    {"rgb8_tiled_one_tile_ii", 8, 3, 2, false, 1, 0, 80, 48},
    // Wide rows: literals and runs cross the decoder's buffer refills.
    {"rgb8_wide_ii", 8, 3, 2, false, 1, 3, 0, 0, 0, 7001, 9},
    // FillOrder 2: libtiff stores the coded bytes bit-reversed.
    {"gray8_fillorder2_mm", 8, 1, 1, true, 1, 16, 0, 0, 0, 67, 45, 1, 2},
    {"rgb8_fillorder2_one_strip_ii", 8, 3, 2, false, 1, 0, 0, 0, 0, 67, 45, 1, 2},
    {"gray16_fillorder2_tiled_ii", 16, 1, 1, false, 1, 0, 16, 16, 0, 67, 45, 1, 2},
    {"rgb8_fillorder2_planar_mm", 8, 3, 2, true, 2, 7, 0, 0, 0, 67, 45, 1, 2},
    {"rgb8_fillorder2_wide_ii", 8, 3, 2, false, 1, 3, 0, 0, 0, 7001, 9, 1, 2},
};

class PackBitsDifferential : public ::testing::TestWithParam<Params> {};

TEST_P(PackBitsDifferential, FltLoadDeliversWhatLibtiffDecodes) {
    const Params& p = GetParam();
    // The seed comes from the length of the name and the bit depth, which makes a failure
    // repeatable: "gray8_ii" gives 8 * 31 + 8 = 256. Renaming an entry to another length therefore
    // changes its seed.
    const Layout layout = layoutOf(p, uint32_t(p.name.size()) * 31 + p.bits);
    TempFile file(p.name + ".tif");
    std::string error;
    ASSERT_TRUE(layout.write(file.path(), &error)) << error;
    LibtiffPage page;
    ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false, &error)) << error;
    // Without this check a file stored with another compression could still load correctly, and
    // the test would pass without touching the PackBits path.
    ASSERT_EQ(page.tags.compression, kPackBits);

    // The expected rows derive from libtiff's decoding of the file, not from the generator's
    // picture, so both readers are judged on the same stored bytes.
    expectLoadedRows(file.path(), p.width, p.height, p.hostDepth(), p.hostRows(page));
}

// GoogleTest needs unique parameter names made of letters, digits and underscores, so the table
// names must keep to that.
std::string paramName(const ::testing::TestParamInfo<Params>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, PackBitsDifferential, ::testing::ValuesIn(kLayouts), paramName);

// The project's own PackBits layouts (YCbCr, bilevel, 4-bit palette among
// them) load exactly as the same pictures stored uncompressed: same rows,
// same deliveries.
TEST(PackBitsDifferentialLayouts, LoadLikeTheirUncompressedTwins) {
    size_t seen = 0;
    for (const Layout& packed : libtiffLayouts()) {
        if (packed.p.compression != kPackBits) continue;
        SCOPED_TRACE(packed.name);
        ++seen;
        Layout plain = packed;
        // Compression 1 is TIFF's value for uncompressed data. Everything else in the copy stays
        // equal, so a difference in the result can only come from the compression.
        plain.p.compression = 1;
        const LayoutParams& p = packed.p;
        // The depth the host asks for differs from the stored one in two cases: YCbCr is delivered
        // as 24-bit RGB, and separated pages lose one channel, so 4 samples of 8 bits give 8 * 3 =
        // 24. A 4-bit palette page stays at 4.
        const int32_t depth = p.photometric == PHOTOMETRIC_YCBCR ? 24
                              : p.photometric == PHOTOMETRIC_SEPARATED
                                  ? p.bitsPerSample * (p.samplesPerPixel - 1)
                                  : p.bitsPerSample * p.samplesPerPixel;
        std::vector<Bytes> rows;
        std::vector<std::vector<std::pair<int32_t, int32_t>>> deliveries;
        // The order matters below: index 0 of rows and deliveries is the packed page, index 1 the
        // plain one. A failed ASSERT leaves the whole test, so both entries exist when they are
        // compared.
        const Layout* const twins[] = {&packed, &plain};
        for (const Layout* l : twins) {
            TempFile file(l->name + std::to_string(l->p.compression) + ".tif");
            std::string error;
            ASSERT_TRUE(l->write(file.path(), &error)) << error;
            LoadCall call(file.path(), int32_t(p.width), int32_t(p.height), depth);
            ASSERT_EQ(fltLoad(call.request()), FLT_OK) << "compression " << l->p.compression;
            EXPECT_EQ(call.rows().problems(), "");
            rows.push_back(call.rows().packedRows(packedRowBytes(p.width, depth)));
            deliveries.emplace_back();
            // Keeps the sequence of row blocks as well as the pixels, so a decoder that delivers
            // the right rows in other portions is still noticed.
            for (const RowDelivery& d : call.rows().deliveries())
                deliveries.back().emplace_back(d.firstRow, d.rowCount);
        }
        EXPECT_TRUE(rows[0] == rows[1]) << "rows differ";
        EXPECT_EQ(deliveries[0], deliveries[1]);
    }
    // Guards against a loop that skips everything: if the shared list lost its PackBits layouts,
    // the comparisons above would pass by never running.
    EXPECT_GE(seen, 4u);
}

// The FillOrder 2 layouts above are what they claim: libtiff stored each
// coded byte bit-reversed (the module must turn them round, not the rows).
TEST(PackBitsDifferentialFillOrder, LibtiffStoresTheCodedBytesReversed) {
    for (const Params& p : kLayouts) {
        if (p.fillOrder != 2) continue;
        SCOPED_TRACE(p.name);
        Params msbFirst = p;
        msbFirst.fillOrder = 1;
        std::vector<Bytes> raw;
        // The cast is needed because msbFirst is not const: a braced list in a range-for must have
        // elements of one type.
        for (const Params* q : {&p, static_cast<const Params*>(&msbFirst)}) {
            TempFile file(q->name + std::to_string(q->fillOrder) + ".tif");
            std::string error;
            // Both files use the seed of p, so they hold the same picture and differ only in the
            // fill order.
            ASSERT_TRUE(layoutOf(*q, uint32_t(p.name.size()) * 31 + p.bits).write(file.path(), &error)) << error;
            TIFF* t = TIFFOpen(file.c_str(), "r");
            ASSERT_NE(t, nullptr);
            Bytes strip(TIFFGetStrileByteCount(t, 0));
            const tmsize_t n = tmsize_t(strip.size());
            // The raw calls return the stored bytes without decoding or reversing them, which is
            // what makes the fill order visible here. Only strip or tile 0 is compared.
            ASSERT_EQ(TIFFIsTiled(t) ? TIFFReadRawTile(t, 0, strip.data(), n) : TIFFReadRawStrip(t, 0, strip.data(), n), n);
            TIFFClose(t);
            raw.push_back(strip);
        }
        Bytes reversed = raw[1];
        reverseBits(reversed.data(), uint32_t(reversed.size()));
        // Bytes such as 0x00 and 0xFF read the same in both directions. If the data held nothing
        // else, the equality below would hold even without a reversal, so the two files must first
        // be shown to differ.
        EXPECT_NE(raw[0], raw[1]);
        EXPECT_EQ(raw[0], reversed);
    }
}

// A FillOrder 2 page by a writer whose Software begins with "Oi/G": libtiff
// reverses the coded bytes (its FillOrder rule), and the module reverses
// them too, and the decoded rows in addition; so the host gets libtiff's
// samples bit-reversed.
TEST(PackBitsDifferentialFillOrder, OiGPagesArriveBitReversed) {
    constexpr uint32_t w = 83, h = 21;
    std::mt19937 random(3);
    Bytes image(size_t(w) * h);
    // Each group of 27 bytes starts with 9 random ones, followed by 18 copies of i / 27, so the
    // coder meets both literals and runs. Bytes 27 to 35 are random, for example, and 36 to 53 are
    // all 1.
    for (size_t i = 0; i < image.size(); ++i) image[i] = (i / 9) % 3 ? uint8_t(i / 27) : uint8_t(random());
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        TempFile file("oig.tif");
        TIFF* t = TIFFOpen(file.c_str(), bigEndian ? "wb" : "wl");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(t, TIFFTAG_SOFTWARE, "Oi/GFX scanner");
        // 21 rows at 5 per strip make four full strips and a last one of a single row.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
        for (uint32_t y = 0; y < h; ++y) ASSERT_EQ(TIFFWriteScanline(t, &image[y * w], y, 0), 1);
        TIFFClose(t);

        LibtiffPage page;
        std::string error;
        ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false, &error)) << error;
        // Establishes that libtiff gives back the picture unreversed, which allows the expected
        // rows to be built from image directly.
        ASSERT_EQ(page.samples, image);
        Bytes expected = image;
        // One reversal within each byte, with the byte order kept: a sample of 0x01 must arrive as
        // 0x80.
        reverseBits(expected.data(), uint32_t(expected.size()));

        LoadCall call(file.path(), w, h, 8);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().packedRows(w), expected);
    }
}

// The fault sweep over pages that libtiff wrote: strips, tiles and planes.
TEST(PackBitsDifferentialFaults, FaultSweepOverLibtiffPages) {
    // Small pages that still have several pieces each: 21 rows in strips of 5 give 5 strips, 40 by
    // 21 in 16 by 16 tiles gives 3 * 2 = 6 tiles, and three planes in strips of 8 rows give 9
    // strips.
    const Params pages[] = {
        {"sweep_rgb8_mm", 8, 3, 2, true, 1, 5, 0, 0, 0, 40, 21},
        {"sweep_gray16_tiled_ii", 16, 1, 1, false, 1, 0, 16, 16, 0, 40, 21},
        {"sweep_rgb8_planar_ii", 8, 3, 2, false, 2, 8, 0, 0, 0, 40, 21},
    };
    for (const Params& p : pages) {
        SCOPED_TRACE(p.name);
        TempFile file(p.name + ".tif");
        std::string error;
        ASSERT_TRUE(layoutOf(p, 77).write(file.path(), &error)) << error;
        expectCleanLoadSweeps(file.path(), p.width, p.height, p.hostDepth(), p.name);
    }
}

}  // namespace
}  // namespace testkit
