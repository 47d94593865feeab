// libtiff writes Group 3 and Group 4 pages; fltLoad, through the fax codec
// library, must deliver the bits that libtiff itself decodes from them.
// Also: the corpus's Group 4 files from other programs, a Group 3 page
// damaged in the middle, and fault sweeps over loading.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "support/bilevel_pictures.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

using testing_bilevel::makePicture;
using testing_bilevel::Pattern;
using testing_bilevel::Picture;

struct FaxLayout {
    const char* name;
    uint16_t compression;     // 3 or 4
    uint32_t group3Options;   // T4Options
    uint16_t fillOrder = 1;
    uint32_t rowsPerStrip = 0;  // 0: one strip
    bool bigEndian = false;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint32_t width = 1728;
    uint32_t height = 160;
    float yResolution = 196;
    Pattern pattern = Pattern::Text;
};

// A file opened by libtiff for a page of 1-bit samples; null on failure.
TIFF* openBilevelPage(const std::string& path, bool bigEndian, uint32_t width, uint32_t height,
                      uint16_t samples, uint16_t photometric, uint16_t compression) {
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!tif) return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    return tif;
}

// Writes the picture with libtiff, one scanline at a time.
bool writeFax(const std::string& path, const FaxLayout& l, const Picture& pic) {
    TIFF* tif = openBilevelPage(path, l.bigEndian, l.width, l.height, 1, l.photometric, l.compression);
    if (!tif) return false;
    if (l.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, l.group3Options);
    TIFFSetField(tif, TIFFTAG_FILLORDER, l.fillOrder);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip ? l.rowsPerStrip : l.height);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, l.yResolution);
    std::vector<uint8_t> row(pic.rowBytes);
    bool ok = true;
    for (uint32_t y = 0; y < l.height && ok; ++y) {
        std::copy_n(pic.row(y), pic.rowBytes, row.begin());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// libtiff's decoding of page 1, rows packed.
std::vector<uint8_t> libtiffBits(const std::string& path, int page = 1) {
    LibtiffPage decoded;
    std::string error;
    EXPECT_TRUE(readLibtiffPage(path, page, decoded, false, &error)) << error;
    return decoded.samples;
}

// Loads page `page` into a 1-bit bitmap of the given size and answers the
// rows, packed, after checking the row contract.
std::vector<uint8_t> loadBits(const std::string& path, uint32_t width, uint32_t height,
                              int page = 1) {
    LoadCall call(path, int32_t(width), int32_t(height), 1);
    call.colorCount(2).page(page);
    EXPECT_EQ(fltLoad(call.request()), FLT_OK);
    EXPECT_EQ(call.rows().problems(), "");
    return call.rows().packedRows((width + 7) / 8);
}

std::vector<uint8_t> concat(const std::vector<Picture>& pictures) {
    std::vector<uint8_t> out;
    for (const Picture& p : pictures) out.insert(out.end(), p.bits.begin(), p.bits.end());
    return out;
}

// The first row where two packed images differ, or -1.
int64_t firstDifferentRow(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                          size_t rowBytes) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return int64_t(i / rowBytes);
    return -1;
}

const FaxLayout kLayouts[] = {
    {"g3 1d, one strip", 3, 0},
    {"g3 1d, fill bits, strips of 16", 3, GROUP3OPT_FILLBITS, 1, 16},
    {"g3 1d, FillOrder 2, big-endian", 3, 0, 2, 0, true},
    {"g3 1d, fill bits, FillOrder 2, strips of 7, BlackIsZero", 3, GROUP3OPT_FILLBITS, 2, 7, false,
     PHOTOMETRIC_MINISBLACK},
    {"g3 2d, one strip", 3, GROUP3OPT_2DENCODING},
    {"g3 2d, fill bits, strips of 10, big-endian", 3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 1,
     10, true},
    {"g3 2d, FillOrder 2, standard resolution (k 2)", 3, GROUP3OPT_2DENCODING, 2, 0, false,
     PHOTOMETRIC_MINISWHITE, 1728, 160, 98},
    {"g3 2d, fill bits, BlackIsZero, strips of 33", 3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 1,
     33, false, PHOTOMETRIC_MINISBLACK},
    {"g4, one strip", 4, 0},
    {"g4, strips of 16, big-endian", 4, 0, 1, 16, true},
    {"g4, FillOrder 2, BlackIsZero", 4, 0, 2, 0, false, PHOTOMETRIC_MINISBLACK},
    {"g4, random runs", 4, 0, 1, 0, false, PHOTOMETRIC_MINISWHITE, 2560, 64, 196, Pattern::RandomRuns},
    {"g3 2d, random runs", 3, GROUP3OPT_2DENCODING, 1, 9, false, PHOTOMETRIC_MINISWHITE, 5000, 40,
     196, Pattern::RandomRuns},
    {"g3 1d, random bits, odd width", 3, 0, 1, 5, false, PHOTOMETRIC_MINISWHITE, 37, 30, 196,
     Pattern::RandomBits},
    {"g4, alternating pixels, odd width", 4, 0, 1, 0, false, PHOTOMETRIC_MINISWHITE, 61, 20, 196,
     Pattern::AlternatingPixels},
    {"g4, black, width 1", 4, 0, 1, 3, false, PHOTOMETRIC_MINISWHITE, 1, 9, 196, Pattern::Black},
    {"g3 2d, white", 3, GROUP3OPT_2DENCODING, 1, 0, false, PHOTOMETRIC_MINISWHITE, 100, 12, 196,
     Pattern::White},
};

TEST(FaxLoad, DeliversWhatLibtiffDecodes) {
    for (const FaxLayout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        TempDir dir;
        const std::string path = dir.file("fax.tif");
        const Picture pic = makePicture(l.pattern, l.width, l.height, l.width + l.height);
        ASSERT_TRUE(writeFax(path, l, pic));
        const std::vector<uint8_t> oracle = libtiffBits(path);
        ASSERT_EQ(oracle, pic.bits) << "libtiff does not read back what it wrote";
        const std::vector<uint8_t> got = loadBits(path, l.width, l.height);
        EXPECT_EQ(firstDifferentRow(got, oracle, pic.rowBytes), -1);
    }
}

// The layouts of the shared libtiff table (several pages, resolutions)
// load as libtiff reads them too.
TEST(FaxLoad, LibtiffLayoutsLoad) {
    size_t loaded = 0;
    for (const Layout& layout : libtiffLayouts()) {
        if (layout.p.compression != COMPRESSION_CCITTFAX3 && layout.p.compression != COMPRESSION_CCITTFAX4)
            continue;
        SCOPED_TRACE(layout.name);
        TempDir dir;
        const std::string path = dir.file("layout.tif");
        std::string error;
        ASSERT_TRUE(layout.write(path, &error)) << error;
        for (int page = 1; page <= layout.p.pages; ++page) {
            const std::vector<uint8_t> got = loadBits(path, layout.p.width, layout.p.height, page);
            EXPECT_EQ(firstDifferentRow(got, libtiffBits(path, page), (layout.p.width + 7) / 8), -1)
                << "page " << page;
        }
        ++loaded;
    }
    EXPECT_GE(loaded, 6u);
}

// Group 4 files that other programs wrote: every orientation, FillOrder 2,
// several pages.
TEST(FaxLoad, CorpusGroup4FilesLoadAsLibtiffReadsThem) {
    const std::filesystem::path corpus = std::filesystem::path(TEST_CORPUS_DIR) / "pillow";
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
    std::vector<std::string> names = {"g4-fillorder-test.tif", "g4-multi.tiff", "hopper_g4.tif"};
    for (int o = 1; o <= 8; ++o) names.push_back("g4_orientation_" + std::to_string(o) + ".tif");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = (corpus / name).string();
        const int pages = libtiffPageCount(path);
        ASSERT_GT(pages, 0);
        for (int page = 1; page <= pages; ++page) {
            LibtiffPage decoded;
            ASSERT_TRUE(readLibtiffPage(path, page, decoded, false));
            const LibtiffTags& t = decoded.tags;
            ASSERT_EQ(t.bitsPerSample, 1);
            const std::vector<uint8_t> got = loadBits(path, t.width, t.height, page);
            EXPECT_EQ(firstDifferentRow(got, decoded.samples, (t.width + 7) / 8), -1) << "page " << page;
        }
    }
}

// A page of three 1-bit planes, each coded in its own strips: the planes
// reach the plane bitmap through the plane callback and are interleaved
// into 3-bit pixels, plane 0 in the highest bit.
TEST(FaxLoad, SeparatedPlanesAreInterleaved) {
    const uint32_t width = 45, height = 21, rowsPerStrip = 8;
    for (uint16_t compression : {COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4}) {
        SCOPED_TRACE(compression);
        TempDir dir;
        const std::string path = dir.file("planes.tif");
        std::vector<Picture> planes;
        for (uint32_t p = 0; p < 3; ++p) planes.push_back(makePicture(Pattern::RandomBits, width, height, p + 1));
        TIFF* tif = openBilevelPage(path, false, width, height, 3, PHOTOMETRIC_RGB, compression);
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        for (uint16_t p = 0; p < 3; ++p)
            for (uint32_t y = 0; y < height; ++y)
                ASSERT_EQ(TIFFWriteScanline(tif, planes[p].row(y), y, p), 1);
        TIFFClose(tif);
        const std::vector<uint8_t> oracle = libtiffBits(path);
        ASSERT_EQ(oracle, concat(planes));

        LoadCall call(path, int32_t(width), int32_t(height), 3);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        const size_t rowBytes = (width * 3 + 7) / 8;
        const std::vector<uint8_t> got = call.rows().packedRows(rowBytes);
        std::vector<uint8_t> expected(rowBytes * height, 0);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t p = 0; p < 3; ++p)
                    if (planes[p].row(y)[x / 8] & (0x80 >> (x % 8))) {
                        const uint32_t bit = 3 * x + p;
                        expected[y * rowBytes + bit / 8] |= uint8_t(0x80 >> (bit % 8));
                    }
        EXPECT_EQ(got, expected);
    }
}

// Tiles side by side, the last column and row of tiles reaching past the
// page: each tile coded on its own.
TEST(FaxLoad, TiledPagesLoadAsLibtiffReadsThem) {
    const uint32_t width = 100, height = 40, tileWidth = 32, tileLength = 16;
    for (uint16_t compression : {COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4}) {
        SCOPED_TRACE(compression);
        TempDir dir;
        const std::string path = dir.file("tiles.tif");
        const Picture pic = makePicture(Pattern::RandomRuns, 128, 48, 7);
        TIFF* tif = openBilevelPage(path, false, width, height, 1, PHOTOMETRIC_MINISWHITE, compression);
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tileLength);
        std::vector<uint8_t> tile(tileWidth / 8 * tileLength);
        for (uint32_t ty = 0; ty < height; ty += tileLength)
            for (uint32_t tx = 0; tx < width; tx += tileWidth) {
                for (uint32_t y = 0; y < tileLength; ++y)
                    std::copy_n(pic.row(ty + y) + tx / 8, tileWidth / 8, tile.begin() + y * (tileWidth / 8));
                ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
            }
        TIFFClose(tif);
        const std::vector<uint8_t> got = loadBits(path, width, height);
        EXPECT_EQ(firstDifferentRow(got, libtiffBits(path), (width + 7) / 8), -1);
    }
}

// Row k of a one-strip Group 3 page has a byte of its codes overwritten:
// the rows before it load exactly, and so do the rows from the next row
// that does not depend on it (the next row for one-dimensional coding, the
// next one-dimensionally coded row for two-dimensional coding).
TEST(FaxLoad, DamagedGroup3RowIsGivenUpAndDecodingResynchronises) {
    struct Case {
        const char* name;
        uint32_t options;
        uint32_t k;  // rows from one one-dimensionally coded row to the next
    };
    for (const Case& c : {Case{"1d", 0, 1}, Case{"1d, fill bits", GROUP3OPT_FILLBITS, 1},
                          Case{"2d, fill bits", GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 4}}) {
        SCOPED_TRACE(c.name);
        FaxLayout l{"damaged", 3, c.options};
        l.height = 100;
        const Picture pic = makePicture(Pattern::Text, l.width, l.height, 5);
        TempDir dir;
        // The strip of the first n rows is a prefix of the whole strip: it
        // tells where row n's codes begin.
        const auto stripBytes = [&](uint32_t rows) {
            FaxLayout part = l;
            part.height = rows;
            const std::string path = dir.file("part.tif");
            EXPECT_TRUE(writeFax(path, part, pic));
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            std::vector<uint8_t> raw(TIFFRawStripSize(tif, 0));
            TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()));
            TIFFClose(tif);
            return raw;
        };
        // A row of text well inside the page.
        uint32_t damaged = 14;
        while (damaged + 2 < l.height && stripBytes(damaged + 1).size() - stripBytes(damaged).size() < 24)
            ++damaged;
        ASSERT_LT(damaged + 2, l.height);
        const size_t begin = stripBytes(damaged).size(), end = stripBytes(damaged + 1).size();

        // Two bytes of the row's codes replaced, three ways (none of them
        // makes eleven zero bits, which would be an EOL of its own).
        for (const uint8_t* damage : {(const uint8_t*)"\xFF\x3F", (const uint8_t*)"\x0F\xF0",
                                      (const uint8_t*)"\xAA\x55"}) {
            const std::string path = dir.file("damaged.tif");
            ASSERT_TRUE(writeFax(path, l, pic));
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            const uint64_t stripOffset = TIFFGetStrileOffset(tif, 0);
            TIFFClose(tif);
            std::FILE* f = std::fopen(path.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            std::fseek(f, long(stripOffset + (begin + end) / 2), SEEK_SET);
            std::fwrite(damage, 1, 2, f);
            std::fclose(f);

            const std::vector<uint8_t> got = loadBits(path, l.width, l.height);
            ASSERT_EQ(got.size(), pic.bits.size());
            const auto rowOf = [&](uint32_t y) { return got.begin() + ptrdiff_t(y) * pic.rowBytes; };
            EXPECT_FALSE(std::equal(pic.row(damaged), pic.row(damaged) + pic.rowBytes, rowOf(damaged)))
                << "the damage changed nothing";
            const uint32_t exactFrom = (damaged / c.k + 1) * c.k;
            for (uint32_t y = 0; y < l.height; ++y) {
                if (y >= damaged && y < exactFrom) continue;
                EXPECT_TRUE(std::equal(pic.row(y), pic.row(y) + pic.rowBytes, rowOf(y)))
                    << "row " << y << " (damage in row " << damaged << ")";
            }
        }
    }
}

TEST(FaxLoad, FaultSweepReleasesEverything) {
    for (const FaxLayout& l : {kLayouts[1], kLayouts[5], kLayouts[9]}) {
        SCOPED_TRACE(l.name);
        FaxLayout small = l;
        small.height = 40;
        TempDir dir;
        const std::string path = dir.file("fax.tif");
        ASSERT_TRUE(writeFax(path, small, makePicture(Pattern::Text, small.width, small.height, 2)));
        LoadCall call(path, int32_t(small.width), int32_t(small.height), 1);
        std::string firstProblem;
        const std::vector<SweepResult> sweeps = faultSweepAll(
            [&] {
                call.reset();
                call.bitmap().colorCount = 0;  // as the host hands it over each time
                const Status status = fltLoad(call.request());
                const std::string problems = call.rows().problems(status == FLT_OK);
                if (firstProblem.empty()) firstProblem = problems;
                return status;
            },
            {FLT_OK, FLT_ERR_OPEN, FLT_ERR_NOMEM, FLT_ERR_FORMAT, FLT_ERR_READ, FLT_ERR_SEEK},
            l.name, {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
            [&] { return loadOutput(call); });
        for (const SweepResult& sweep : sweeps) {
            EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
            EXPECT_EQ(sweep.cleanStatus, FLT_OK) << faultKindName(sweep.kind);
        }
        EXPECT_EQ(firstProblem, "");
    }
}

}  // namespace
}  // namespace testkit
