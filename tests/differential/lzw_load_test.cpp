// libtiff writes LZW pages, with and without Predictor 2, in the layouts the
// LZW reader takes; fltLoad must deliver the samples libtiff decodes (after
// the conversions the host's bitmap asks for: planes interleaved, CMYK to
// RGB), and load every other LZW layout exactly like its uncompressed twin.
// Then the old-style sample of the corpus, hostile strip tables, the fault
// sweep, the ThreadContext words, and the memory a page of one strip needs.
#include <memory>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qxtif/entry_points.h"
#include "frame/thread_context.h"
#include "kernel/kernel_diagnostics.h"
#include "reference/recorder.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"
#include "support_libtiff/compressed_pages.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

using Params = CompressedPage;

// Fixes the compression to LZW, so a test varies only the rest of Params and the seed.
Layout layoutOf(const Params& p, uint32_t seed) { return p.layout(COMPRESSION_LZW, seed); }

// Every sample kind in strips of 16 rows (both byte orders), in one strip,
// in strips of one row, in separated planes (strips of 16 rows, of 7 rows
// that do not divide the page, one strip per plane), in tiles (strips and
// planes), each with and without the predictor; FillOrder 2; rows wide
// enough that the one-strip buffer is refilled inside them.
std::vector<Params> lzwLayouts() {
    struct Kind {
        const char* name;
        uint16_t bits, samples, photometric, extra;
    };
    // The samples column includes the extra ones: rgba8 has 4 samples of which 1 is extra, while
    // cmyk8 has 4 colour samples and no extra.
    const Kind kinds[] = {
        {"gray8", 8, 1, 1, 0},   {"gray16", 16, 1, 1, 0}, {"palette8", 8, 1, 3, 0},
        {"rgb8", 8, 3, 2, 0},    {"rgb16", 16, 3, 2, 0},  {"rgba8", 8, 4, 2, 1},
        {"rgba16", 16, 4, 2, 1}, {"cmyk8", 8, 4, 5, 0},   {"cmyk16", 16, 4, 5, 0},
    };
    struct Shape {
        // In this table rows 0 stands for one strip per page or plane, and tileWidth 0 means the
        // page is stored in strips.
        const char* name;
        bool bigEndian;
        uint16_t planar;
        uint32_t rows, tileWidth, tileLength;
    };
    const Shape shapes[] = {
        {"ii", false, 1, 16, 0, 0},          {"mm", true, 1, 16, 0, 0},
        {"one_strip_mm", true, 1, 0, 0, 0},  {"one_strip_ii", false, 1, 0, 0, 0},
        {"rps1_ii", false, 1, 1, 0, 0},      {"planar_ii", false, 2, 16, 0, 0},
        {"planar_rps7_mm", true, 2, 7, 0, 0}, {"planar_one_strip_each_ii", false, 2, 0, 0, 0},
        {"tiled_mm", true, 1, 0, 16, 16},    {"tiled_ii", false, 1, 0, 32, 16},
        {"tiled_planar_ii", false, 2, 0, 16, 32},
    };
    std::vector<Params> out;
    for (const Kind& k : kinds) {
        for (const Shape& s : shapes) {
            // With a single sample the separated layout has just one plane, so it would repeat the
            // contiguous case.
            if (s.planar == 2 && k.samples == 1) continue;
            for (uint16_t predictor : {1, 2}) {
                Params p;
                // The name becomes the gtest parameter name and the file name, so it must be
                // unique and hold only letters, digits and underscores. Its length also feeds the
                // seed of the picture, so renaming a layout can change its samples.
                p.name = std::string(k.name) + "_" + s.name + (predictor == 2 ? "_pred" : "");
                p.bits = k.bits;
                p.samples = k.samples;
                p.photometric = k.photometric;
                p.extra = k.extra;
                p.bigEndian = s.bigEndian;
                p.predictor = predictor;
                p.planar = s.planar;
                p.rowsPerStrip = s.rows;
                p.tileWidth = s.tileWidth;
                p.tileLength = s.tileLength;
                out.push_back(p);
            }
        }
    }
    for (uint16_t predictor : {1, 2}) {
        Params fill{"gray8_fillorder2_mm", 8, 1, 1};
        fill.bigEndian = true;
        fill.fillOrder = 2;
        fill.predictor = predictor;
        Params fillOne{"rgb8_fillorder2_one_strip_ii", 8, 3, 2};
        fillOne.fillOrder = 2;
        fillOne.rowsPerStrip = 0;
        fillOne.predictor = predictor;
        Params wide{"rgb8_wide_one_strip_mm", 8, 3, 2};
        wide.bigEndian = true;
        wide.rowsPerStrip = 0;
        // A row takes 7001 * 3 = 21003 bytes and the single strip 23 * 21003 = 483069 bytes before
        // compression, against the buffer of 61440 bytes that the ThreadContext test expects for a
        // one-strip page.
        wide.width = 7001;
        wide.height = 23;
        wide.predictor = predictor;
        Params wide16{"rgb16_wide_strips_ii", 16, 3, 2};
        // The 17 rows fall into strips of 5, 5, 5 and 2, so the last strip is short.
        wide16.rowsPerStrip = 5;
        wide16.width = 3001;
        wide16.height = 17;
        wide16.predictor = predictor;
        // The loop takes pointers because the suffix has to reach the layout before it is copied
        // into the list; both passes of the outer loop would otherwise produce the same names.
        for (Params* p : {&fill, &fillOne, &wide, &wide16}) {
            if (predictor == 2) p->name += "_pred";
            out.push_back(*p);
        }
    }
    return out;
}

class LzwDifferential : public ::testing::TestWithParam<Params> {};

TEST_P(LzwDifferential, FltLoadDeliversWhatLibtiffDecodes) {
    const Params& p = GetParam();
    // The seed is derived from the layout, so every run draws the same picture: gray8_ii has a
    // name of 8 characters and gets 8 * 37 + 8 + 1 = 305.
    const Layout layout = layoutOf(p, uint32_t(p.name.size()) * 37 + p.bits + p.predictor);
    TempFile file(p.name + ".tif");
    std::string error;
    ASSERT_TRUE(layout.write(file.path(), &error)) << error;
    LibtiffPage page;
    ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false, &error)) << error;
    // These two checks prove that the file really has the compression and predictor under test.
    // Without them a page stored some other way could pass and never reach the LZW reader.
    ASSERT_EQ(page.tags.compression, COMPRESSION_LZW);
    ASSERT_EQ(page.tags.predictor, p.predictor);
    expectLoadedRows(file.path(), p.width, p.height, p.hostDepth(), p.hostRows(page));
}

INSTANTIATE_TEST_SUITE_P(Layouts, LzwDifferential, ::testing::ValuesIn(lzwLayouts()),
                         [](const ::testing::TestParamInfo<Params>& info) { return info.param.name; });

// ---- Twins ----

// Host depth of a layout: colour samples, plus an alpha sample where the
// module keeps one; YCbCr arrives as RGB, separated 4-bit CMYK as palette
// indices.
int32_t twinDepth(const LayoutParams& p) {
    // YCbCr is converted to RGB on loading, so the depth is 24 whatever the subsampling.
    if (p.photometric == PHOTOMETRIC_YCBCR) return 24;
    // CMYK of 8 bits or more loses one sample on its way to RGB, and an extra sample is added back
    // as alpha: 8-bit CMYK gives 8 * (4 - 1) = 24, and with one extra sample 8 * (5 - 1 - 1) + 8 =
    // 32. Below 8 bits all four samples are counted, so 4-bit CMYK gives 16.
    if (p.photometric == PHOTOMETRIC_SEPARATED)
        return p.bitsPerSample < 8 ? 4 * p.bitsPerSample
                                   : p.bitsPerSample * (p.samplesPerPixel - 1 - p.extraSamples) +
                                         (p.extraSamples ? p.bitsPerSample : 0);
    const int32_t colour = p.bitsPerSample * (p.samplesPerPixel - p.extraSamples);
    // Alpha is kept only beside three-sample colour of 8 or 16 bits, turning 24 into 32 and 48
    // into 64. In other layouts, such as gray with an extra sample, the depth covers the colour
    // alone.
    if (p.extraSamples > 0 && (colour == 24 || colour == 48)) return colour + p.bitsPerSample;
    return colour;
}

// The shared table's LZW layouts and more of our own, without predictor:
// each loads exactly like the same picture stored uncompressed.
std::vector<Layout> twinLayouts() {
    std::vector<Layout> out;
    // The twin is made by changing the compression and nothing else, so a layout with a predictor
    // would carry that setting over to the uncompressed page.
    for (const Layout& l : libtiffLayouts())
        if (l.p.compression == COMPRESSION_LZW && l.p.predictor == 1) out.push_back(l);
    // The parameters come in by value, so callers can go on altering their own copy for the next
    // layout. The seed grows with the list, which gives every added layout its own picture.
    auto add = [&](const std::string& name, LayoutParams p) {
        Layout l;
        l.name = name;
        l.seed = uint32_t(900 + out.size());
        p.compression = COMPRESSION_LZW;
        l.p = p;
        out.push_back(l);
    };
    // Each call starts from fresh LayoutParams, so settings made for one layout do not leak into
    // the next one built with it.
    auto base = [](uint16_t bits, uint16_t samples, uint16_t photometric) {
        LayoutParams p;
        p.bitsPerSample = bits;
        p.samplesPerPixel = samples;
        p.photometric = photometric;
        return p;
    };
    LayoutParams p = base(1, 1, 0);
    add("bilevel_ii", p);
    p = base(4, 1, 3);
    p.bigEndian = true;
    add("palette4_mm", p);
    p = base(12, 1, 1);
    p.tileWidth = p.tileLength = 16;
    add("gray12_tiled_ii", p);
    // Five samples are the four inks and one extra sample, which twinDepth turns into a depth of
    // 32.
    p = base(8, 5, 5);
    p.extraSamples = 1;
    add("cmyk8_alpha_mm", p);
    p = base(16, 1, 1);
    p.sampleFormat = 2;
    p.bigEndian = true;
    add("gray16_signed_mm", p);
    p = base(8, 3, 8);
    p.rowsPerStrip = 0;
    add("cielab8_one_strip_ii", p);
    for (auto hv : {std::pair<uint16_t, uint16_t>{2, 2}, {2, 1}, {4, 2}, {1, 2}}) {
        p = base(8, 3, 6);
        p.ycbcrH = hv.first;
        p.ycbcrV = hv.second;
        // A width of 45 is no multiple of 2 or 4, so with horizontal subsampling the last block of
        // each row is only partly inside the page.
        p.width = 45;
        p.height = 36;
        add("ycbcr" + std::to_string(hv.first) + std::to_string(hv.second) + "_ii", p);
        // From here p is changed step by step rather than rebuilt: the tiled variant below keeps
        // the subsampling, the page size and the big-endian order set here.
        p.rowsPerStrip = 0;
        p.bigEndian = true;
        add("ycbcr" + std::to_string(hv.first) + std::to_string(hv.second) + "_one_strip_mm", p);
        p.rowsPerStrip = 16;
        // Tiles of 32 by 16 cover the 45 by 36 page in 2 columns and 3 rows, with the right column
        // and the bottom row reaching past its edges.
        p.tileWidth = 32;
        p.tileLength = 16;
        add("ycbcr" + std::to_string(hv.first) + std::to_string(hv.second) + "_tiled_mm", p);
    }
    return out;
}

class LzwTwins : public ::testing::TestWithParam<Layout> {};

TEST_P(LzwTwins, LoadsLikeTheUncompressedTwin) {
    const Layout& lzw = GetParam();
    // The copy keeps the seed as well as the parameters, so both files hold the same picture.
    Layout plain = lzw;
    plain.p.compression = COMPRESSION_NONE;
    const int32_t depth = twinDepth(lzw.p);
    const size_t rowBytes = packedRowBytes(lzw.p.width, depth);
    for (int pageNumber = 1; pageNumber <= lzw.p.pages; ++pageNumber) {
        SCOPED_TRACE("page " + std::to_string(pageNumber));
        std::vector<Bytes> rows;
        std::vector<std::vector<std::pair<int32_t, int32_t>>> deliveries;
        std::vector<Status> statuses;
        // Files and calls outlive the inner loop because recordTwins needs both calls together.
        // Holding them by pointer keeps each object at its address when the vectors grow.
        std::vector<std::unique_ptr<TempFile>> files;
        std::vector<std::unique_ptr<LoadCall>> calls;
        // The cast gives both list elements the type const Layout*; without it the initializer
        // list has no single type to deduce.
        for (const Layout* l : {&lzw, static_cast<const Layout*>(&plain)}) {
            // The compression code keeps the two file names apart, as both layouts share one name:
            // the LZW file ends in 5.tif and its twin in 1.tif.
            files.push_back(std::make_unique<TempFile>(l->name + std::to_string(l->p.compression) + ".tif"));
            std::string error;
            ASSERT_TRUE(l->write(files.back()->path(), &error)) << error;
            calls.push_back(std::make_unique<LoadCall>(files.back()->path(), int32_t(l->p.width),
                                                       int32_t(l->p.height), depth));
            LoadCall& call = *calls.back();
            call.page(pageNumber);
            ASSERT_TRUE(call.ready());
            statuses.push_back(fltLoad(call.request()));
            rows.push_back(call.rows().packedRows(rowBytes));
            deliveries.emplace_back();
            // Row ranges are kept next to the pixels, so the twins must also hand over their rows
            // in the same portions and order, not merely end up with the same picture.
            for (const RowDelivery& d : call.rows().deliveries())
                deliveries.back().emplace_back(d.firstRow, d.rowCount);
        }
        // Recording comes before the assertion below, which would leave the test and skip it on a
        // failed load.
        reference::recordTwins(*calls[0], *calls[1], statuses[0]);
        // Equal statuses are not enough, since two loads failing alike would also match; the LZW
        // load itself has to succeed.
        ASSERT_EQ(statuses[0], FLT_OK);
        EXPECT_EQ(statuses[0], statuses[1]);
        EXPECT_TRUE(rows[0] == rows[1]) << "rows differ";
        EXPECT_EQ(deliveries[0], deliveries[1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LzwTwins, ::testing::ValuesIn(twinLayouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

// ---- The old-style sample ----

TEST(LzwCorpus, OldStyleSampleLoadsToLibtiffPixels) {
    const std::string path = std::string(TEST_CORPUS_DIR) + "/libtiff/quad-lzw-compat.tiff";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    LibtiffPage page;
    std::string error;
    ASSERT_TRUE(readLibtiffPage(path, 1, page, false, &error)) << error;
    const LibtiffTags& t = page.tags;
    ASSERT_EQ(t.compression, COMPRESSION_LZW);
    // The samples libtiff returns are compared without conversion at depth 24, which holds only
    // for three samples per pixel.
    ASSERT_EQ(t.samplesPerPixel, 3);
    expectLoadedRows(path, t.width, t.height, 24, page.samples);
}

// ---- Hostile strip tables ----

// A page written by hand with libtiff: RowsPerStrip as given (2^32 - 1
// included), every strip encoded from `image` (planes one after another
// for PlanarConfiguration 2).
bool writeRaw(const std::string& path, uint32_t w, uint32_t h, uint16_t samples, uint16_t planar,
              uint32_t rowsPerStrip, const Bytes& image) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const uint32_t planes = planar == 2 ? samples : 1;
    // With separated planes a strip row holds one sample per pixel, otherwise all of them.
    const size_t rowBytes = size_t(w) * (planar == 2 ? 1 : samples);
    // The tag above keeps the value as given, but the strip arithmetic needs it clamped to the
    // height. For h = 31 and 2^32 - 1 rows per strip, the sum h + rps - 1 would wrap to 29 and the
    // division would yield no strips at all.
    const uint32_t rps = rowsPerStrip > h ? h : rowsPerStrip;
    const uint32_t perPlane = (h + rps - 1) / rps;
    bool ok = true;
    for (uint32_t k = 0; k < planes; ++k)
        for (uint32_t s = 0; s < perPlane; ++s) {
            // The last strip of a plane takes what is left: 31 rows in strips of 7 make 5 strips,
            // the last with 31 - 28 = 3 rows.
            const uint32_t rows = std::min(rps, h - s * rps);
            const uint8_t* from = image.data() + (size_t(k) * h + size_t(s) * rps) * rowBytes;
            // Strip numbers run through one plane before the next starts, so with 5 strips per
            // plane the second plane begins at strip 5. After a failed write the short circuit
            // skips the remaining ones, yet the file is still closed.
            ok = ok && TIFFWriteEncodedStrip(t, k * perPlane + s, const_cast<uint8_t*>(from),
                                             tmsize_t(rows * rowBytes)) >= 0;
        }
    TIFFClose(t);
    return ok;
}

Bytes noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    // In each run of 21 bytes the first 7 are random and the other 14 repeat the run's number:
    // bytes 7 to 20 are 0, bytes 28 to 41 are 1. The data thus has both matches for LZW to find
    // and stretches that hardly compress.
    for (size_t i = 0; i < n; ++i) out[i] = (i / 7) % 3 ? uint8_t(i / 21) : uint8_t(rng());
    return out;
}

TEST(LzwHostile, PlanesOfOneStripEachWithRowsPerStripAllOnes) {
    // 2^32 - 1 rows per strip: one strip per plane, the planes at strips 0, 1, 2.
    constexpr uint32_t w = 53, h = 31;
    const Bytes planes = noise(size_t(w) * h * 3, 1);
    // Only 7 gives several strips per plane, namely 5. The other three values reach or exceed the
    // 31 rows and give one.
    for (uint32_t rps : {0xFFFFFFFFu, 7u, 31u, 40u}) {
        SCOPED_TRACE(rps);
        TempFile file("planes.tif");
        ASSERT_TRUE(writeRaw(file.path(), w, h, 3, 2, rps, planes));
        // These Params do not write the file; they only tell hostRows how to interleave the planes
        // libtiff reads.
        Params p{"planes", 8, 3, 2};
        p.planar = 2;
        p.width = w;
        p.height = h;
        LibtiffPage page;
        ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false));
        ASSERT_EQ(page.samples, planes);
        expectLoadedRows(file.path(), w, h, 24, p.hostRows(page));
    }
}

// A libtiff page of strips whose entries are then rewritten by hand.
struct PatchedPage {
    TempFile file{"patched.tif"};
    Bytes bytes;
    uint32_t ifd = 0;
    bool bigEndian = false;

    uint32_t get32(uint32_t at) const {
        return bigEndian ? uint32_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]
                         : uint32_t(bytes[at + 3]) << 24 | bytes[at + 2] << 16 | bytes[at + 1] << 8 | bytes[at];
    }
    uint32_t get16(uint32_t at) const {
        return bigEndian ? uint32_t(bytes[at]) << 8 | bytes[at + 1] : uint32_t(bytes[at + 1]) << 8 | bytes[at];
    }
    void put16(uint32_t at, uint32_t v) {
        bytes[at + (bigEndian ? 0 : 1)] = uint8_t(v >> 8);
        bytes[at + (bigEndian ? 1 : 0)] = uint8_t(v);
    }
    void put32(uint32_t at, uint32_t v) {
        // The most significant byte comes first in a big-endian file: byte 0 takes the shift 24
        // there and the shift 0 in a little-endian one.
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (bigEndian ? 24 - 8 * i : 8 * i));
    }
    // The entry of the tag: its count field and its value field.
    uint32_t entry(uint16_t tag) const {
        // The directory starts with a 16-bit entry count, followed by entries of 12 bytes. The
        // result is the offset of the entry itself: its type is at +2, its count at +4 and its
        // value or value offset at +8. Zero means the tag is absent, since offset 0 belongs to the
        // file header.
        const uint32_t n = get16(ifd);
        for (uint32_t i = 0; i < n; ++i)
            if (get16(ifd + 2 + 12 * i) == tag) return ifd + 2 + 12 * i;
        return 0;
    }
    bool load(const Layout& layout) {
        if (!layout.write(file.path())) return false;
        bytes = file.read();
        // The byte order must be known before get32 reads the directory offset at byte 4. Edits
        // then change only the bytes in memory, until save writes them out.
        bigEndian = bytes[0] == 'M';
        ifd = get32(4);
        return true;
    }
    void save() { file.write(bytes); }
};

Layout gray8Strips(uint32_t rowsPerStrip, bool bigEndian = false) {
    Params p{"gray8", 8, 1, 1};
    p.rowsPerStrip = rowsPerStrip;
    p.bigEndian = bigEndian;
    return layoutOf(p, 5);
}

TEST(LzwHostile, SingleStripFarLargerThanTheFileLoadsWhole) {
    PatchedPage page;
    ASSERT_TRUE(page.load(gray8Strips(0, true)));
    // The reference pixels are read before the entry is altered, so they come from the intact
    // file.
    LibtiffPage oracle;
    ASSERT_TRUE(readLibtiffPage(page.file.path(), 1, oracle, false));
    const uint32_t counts = page.entry(279);
    ASSERT_NE(counts, 0u);
    // The type is set to LONG because a SHORT cannot hold the huge count. A single LONG fits into
    // the entry, so the value goes straight to +8 and put32 overwrites all four bytes there.
    page.put16(counts + 2, 4);  // LONG
    page.put32(counts + 8, 0x7FFFFFF0u);
    page.save();
    expectLoadedRows(page.file.path(), 67, 45, 8, oracle.samples);
}

TEST(LzwHostile, MissingStripsAndGarbageStreamsStayInsideTheBuffers) {
    // Fewer strips than the page needs: the rows of the missing ones are
    // filled, the others decode. Then every strip's bytes are noise.
    {
        PatchedPage page;
        ASSERT_TRUE(page.load(gray8Strips(16)));
        LibtiffPage oracle;
        ASSERT_TRUE(readLibtiffPage(page.file.path(), 1, oracle, false));
        // 3 strips -> 2: libtiff writes the byte counts as SHORT, so two of
        // them move into the entry.
        const uint32_t offsets = page.entry(273), counts = page.entry(279);
        ASSERT_EQ(page.get16(counts + 2), 3u);
        // Three SHORT counts take 6 bytes, too many for the 4-byte value field, so the field holds
        // their offset. Two counts take exactly 4 bytes and belong in the entry; left as it was,
        // the offset would be read as the counts.
        const uint32_t at = page.get32(counts + 8);
        const uint32_t c0 = page.get16(at), c1 = page.get16(at + 2);
        page.put32(offsets + 4, 2);
        page.put32(counts + 4, 2);
        page.put16(counts + 8, c0);
        page.put16(counts + 10, c1);
        page.save();
        LoadCall call(page.file.path(), 67, 45, 8);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        const Bytes got = call.rows().packedRows(67);
        // Two strips of 16 rows leave 32 rows to compare with libtiff. The other 13 of the 45 rows
        // belong to the missing strip and are not compared.
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 32 * 67, oracle.samples.begin()));
        reference::LoadExpectation present;
        present.rows.assign(oracle.samples.begin(), oracle.samples.begin() + 32 * 67);
        reference::recordLoad(call, present);
    }
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        PatchedPage page;
        Params p{"garbage", 8, 3, 2};
        // The remainders mix the layouts over the twelve seeds: seed 9 is tiled with the
        // predictor, and seed 12 has separated planes of one strip each without it.
        p.rowsPerStrip = seed % 3 == 0 ? 0 : 5 + seed;
        p.tileWidth = p.tileLength = seed % 4 == 1 ? 16 : 0;
        p.planar = seed % 5 == 2 ? 2 : 1;
        p.predictor = seed % 2 ? 2 : 1;
        ASSERT_TRUE(page.load(layoutOf(p, seed)));
        // Overwrite the strips (everything between the header and the IFD).
        std::mt19937 rng(seed);
        // Noise starts after the 8-byte header and stops before the directory, so the file still
        // opens and its tags stay readable.
        const uint32_t end = std::min<uint32_t>(page.ifd, uint32_t(page.bytes.size()));
        for (uint32_t i = 8; i < end; ++i) page.bytes[i] = uint8_t(rng());
        // The byte pairs 0, 1 land at offsets 8, 105, 202 and so on; the bound on i + 1 keeps the
        // second byte of a pair out of the directory.
        if (seed % 2 == 0)  // an old-style stream start in every strip
            for (uint32_t i = 8; i + 1 < end; i += 97) page.bytes[i] = 0, page.bytes[i + 1] = 1;
        page.save();
        LoadCall call(page.file.path(), 67, 45, 24);
        // Undecodable strip data is no error for fltLoad: the page still has to load with FLT_OK.
        // As noise has no reference picture, no expected rows are recorded.
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        reference::recordLoad(call, {});
    }
}

TEST(LzwHostile, NoStripsAtAll) {
    PatchedPage page;
    ASSERT_TRUE(page.load(gray8Strips(16)));
    // Both entries stay in the directory and only their counts, at +4, become zero. The load must
    // then be refused before a single row is delivered.
    for (uint16_t tag : {273, 279}) page.put32(page.entry(tag) + 4, 0);
    page.save();
    LoadCall call(page.file.path(), 67, 45, 8);
    EXPECT_EQ(fltLoad(call.request()), FLT_ERR_FORMAT);
    EXPECT_TRUE(call.rows().deliveries().empty());
    reference::LoadExpectation refused;
    refused.status = FLT_ERR_FORMAT;
    reference::recordLoad(call, refused);
}

// ---- Faults, context words, memory ----

TEST(LzwFaults, FaultSweepOverLibtiffPages) {
    Params pages[] = {
        {"sweep_rgb8_mm", 8, 3, 2},
        {"sweep_rgb8_one_strip_pred_ii", 8, 3, 2},
        {"sweep_gray16_tiled_ii", 16, 1, 1},
        {"sweep_rgb8_planar_pred_ii", 8, 3, 2},
    };
    pages[0].bigEndian = true;
    pages[0].rowsPerStrip = 5;
    pages[1].rowsPerStrip = 0;
    pages[1].predictor = 2;
    pages[2].tileWidth = pages[2].tileLength = 16;
    pages[3].planar = 2;
    pages[3].rowsPerStrip = 8;
    pages[3].predictor = 2;
    for (Params& p : pages) {
        // At 40 by 21, strips of 5 rows leave a last strip of one row, strips of 8 leave one of 5
        // rows, and tiles of 16 reach past the right and bottom edges.
        p.width = 40;
        p.height = 21;
        SCOPED_TRACE(p.name);
        TempFile file(p.name + ".tif");
        std::string error;
        ASSERT_TRUE(layoutOf(p, 77).write(file.path(), &error)) << error;
        expectCleanLoadSweeps(file.path(), p.width, p.height, p.hostDepth(), p.name);
    }
}

TEST(LzwContext, ReaderSetsTheThreadContextWords) {
    ThreadContext* context = obtainThreadContext();
    ASSERT_NE(context, nullptr);
    {
        TempFile file("one.tif");
        ASSERT_TRUE(gray8Strips(0).write(file.path()));
        LoadCall call(file.path(), 67, 45, 8);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        // The strip holds only 67 * 45 = 3015 bytes before compression, so the expected buffer
        // size is a fixed one that does not follow the strip's length.
        EXPECT_EQ(context->bufferSize, 61440u);
        EXPECT_EQ(context->byteCount, 61440u);
        EXPECT_EQ(context->mode, 1u);
    }
    {
        TempFile file("several.tif");
        ASSERT_TRUE(gray8Strips(16).write(file.path()));
        LibtiffPage page;
        ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false));
        TIFF* t = TIFFOpen(file.c_str(), "r");
        ASSERT_NE(t, nullptr);
        uint64_t* counts = nullptr;
        TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
        // The array belongs to libtiff and is valid only while the file is open, so the largest
        // count is taken before TIFFClose. The three counts match the strips of 16, 16 and 13
        // rows.
        const uint64_t largest = std::max({counts[0], counts[1], counts[2]});
        TIFFClose(t);
        LoadCall call(file.path(), 67, 45, 8);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        // With several strips the buffer follows the file: the largest compressed strip plus 2
        // bytes.
        EXPECT_EQ(context->bufferSize, largest + 2);
        EXPECT_EQ(context->mode, 3u);
    }
}

TEST(LzwMemory, OneStripPagePeakDoesNotGrowWithHeight) {
    std::vector<uint64_t> peaks;
    // Uncompressed, the strips take 49152, 786432 and 3145728 bytes. The two taller ones exceed
    // the limit of 524288 checked below, so a reader holding a whole decoded strip would fail.
    for (uint32_t height : {64u, 1024u, 4096u}) {
        Params p{"tall", 8, 3, 2};
        p.rowsPerStrip = 0;
        p.width = 256;
        p.height = height;
        p.predictor = 2;
        TempFile file("tall.tif");
        ASSERT_TRUE(layoutOf(p, 3).write(file.path()));
        LoadCall call(file.path(), 256, int32_t(height), 24);
        kernelResetCounters();
        KernelCounters before;
        kernelGetCounters(&before);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        KernelCounters after;
        kernelGetCounters(&after);
        // Subtracting the bytes already live before the load leaves what fltLoad itself adds at
        // its peak.
        peaks.push_back(after.peakBytes - before.liveBytes);
    }
    EXPECT_EQ(peaks[0], peaks[1]);
    EXPECT_EQ(peaks[0], peaks[2]);
    EXPECT_LT(peaks[0], 512u * 1024);
}

}  // namespace
}  // namespace testkit
