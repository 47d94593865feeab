// fltSave writes a host picture in every general-path format and depth,
// as a new file and appended to a big-endian one; libtiff reads the file
// back without a warning and finds the picture's samples (CMYK by the
// saving rule, YCbCr within the conversion's error) and the tags the IFD
// builder writes.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "qxtif/format_codes.h"
#include "qxtif/records.h"
#include "reference/recorder.h"
#include "support/host_rig.h"
#include "support/save_rig.h"
#include "support_libtiff/save_oracle.h"
#include "support_libtiff/saved_file.h"

namespace testkit {
namespace {

// Saves a generated picture through fltSave for each combination of format, depth, options and
// target file, then has libtiff read the result back. formatCases lists the combinations, nameOf
// turns each into a test name, and the parameterized test builds the picture, runs the save and
// compares the page with what expectedPage derives from the same inputs. Samples must match
// exactly except for YCbCr, where a bounded colour error is accepted. A case with a big-endian
// base first gets a one-page file, so its new page is the second.
struct FormatCase {
    int32_t format;
    int32_t depth;
    bool bigEndianBase;  // appended to a big-endian file instead of a new file
    uint32_t options = 0;
    bool palette = false;  // a colour palette instead of gray levels
    bool whiteFirst = false;  // 1 bit: the palette white, then black
};

// The names must be unique across formatCases, so each field that separates two cases needs its
// own suffix. FMT_TIF at depth 8 appears plain, with a palette and with the gray option, and only
// "_palette" and "_gray" keep those apart.
std::string nameOf(const FormatCase& c) {
    std::string name = std::string(formatName(uint32_t(c.format))) + "_" + std::to_string(c.depth);
    if (c.palette) name += "_palette";
    if (c.options & OPT_GRAY_WITHOUT_COLORMAP) name += "_gray";
    if (c.options & OPT_REVERSED_BITS) name += "_reversed";
    if (c.whiteFirst) name += "_white_first";
    return name + (c.bigEndianBase ? "_MM" : "_II");
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase; otherwise failures would print the struct as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << nameOf(c); }

// Yields 156 cases: 64 per byte order from the first loop, 11 per byte order from the fax loop,
// then three JBIG and three Exif ones.
std::vector<FormatCase> formatCases() {
    std::vector<FormatCase> cases;
    for (bool mm : {false, true}) {
        for (int32_t format : {FMT_TIF, FMT_TIF_LZW, FMT_TIF_PACKBITS})
            for (int32_t depth : {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 48, 64})
                cases.push_back({format, depth, mm});
        for (int32_t depth : {1, 4, 8}) {
            cases.push_back({FMT_TIF, depth, mm, 0, true});
            cases.push_back({FMT_TIF, depth, mm, OPT_GRAY_WITHOUT_COLORMAP});
        }
        cases.push_back({FMT_TIF, 1, mm, OPT_REVERSED_BITS});
        for (int32_t format : {FMT_TIF_CMYK, FMT_TIF_CMYK_LZW, FMT_TIF_CMYK_PACKBITS})
            for (int32_t depth : {24, 32, 48, 64}) cases.push_back({format, depth, mm});
        for (int32_t format : {FMT_TIF_YCC, FMT_TIF_YCC_LZW, FMT_TIF_YCC_PACKBITS})
            cases.push_back({format, 24, mm});
    }
    // Bilevel pages are WhiteIsZero whichever value of the bitmap is black.
    for (bool mm : {false, true})
        for (int32_t format : {FMT_TIF_MH, FMT_TIF_G3_1D, FMT_TIF_G3_2D, FMT_TIF_G4}) {
            cases.push_back({format, 1, mm});
            cases.push_back({format, 1, mm, 0, false, true});
            // MH gets no reversed-bits case, so it has two cases per byte order where the other
            // fax formats have three.
            if (format != int32_t(FMT_TIF_MH)) cases.push_back({format, 1, mm, OPT_REVERSED_BITS});
        }
    // JBIG pages are one bilevel plane, coded by the sibling (where built).
    cases.push_back({FMT_TIF_JBIG, 1, false});
    cases.push_back({FMT_TIF_JBIG, 1, true});
    cases.push_back({FMT_TIF_JBIG, 1, false, 0, true});
    // An Exif save always starts a new (little-endian) file.
    cases.push_back({FMT_TIF_EXIF, 8, false});
    cases.push_back({FMT_TIF_EXIF, 24, false});
    cases.push_back({FMT_TIF_EXIF_YCC, 24, false});
    return cases;
}

// Fax pages carry both T4Options and T6Options; libtiff knows only the
// one of its own codec, and says so about the other.
bool isFaxOptionsNotice(int32_t format, const std::string& message) {
    const bool fax = format == int32_t(FMT_TIF_G3_1D) || format == int32_t(FMT_TIF_G3_2D) ||
                     format == int32_t(FMT_TIF_G4);
    // Tag 292 is T4Options and 293 is T6Options. A Group 4 page may draw a notice about 292 only,
    // and a Group 3 page about 293 only; a complaint about the codec's own tag still fails the
    // test.
    const char* other = format == int32_t(FMT_TIF_G4) ? "tag 292 " : "tag 293 ";
    return fax && message.find("Unknown field with ") != std::string::npos &&
           message.find(other) != std::string::npos;
}

class SaveFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SaveFormats, LibtiffReadsSamplesAndTags) {
    const FormatCase& c = GetParam();
    if (c.format == int32_t(FMT_TIF_JBIG) && !jbigSibling().save) GTEST_SKIP() << "no JBIG sibling";
    TempFile file("page.tif");
    // Page numbers passed to the save count from 1. The same value is later the expected number of
    // pages, and page - 1 is the index of the new one.
    const int32_t page = c.bigEndianBase ? 2 : 1;
    if (c.bigEndianBase) {
        ASSERT_TRUE(writeLibtiffPages(file.path(), 1, true));
    }

    const bool ycbcr = c.format == int32_t(FMT_TIF_YCC) || c.format == int32_t(FMT_TIF_YCC_LZW) ||
                       c.format == int32_t(FMT_TIF_YCC_PACKBITS) || c.format == int32_t(FMT_TIF_EXIF_YCC);
    // The odd width exercises row ends: 37 pixels fill 4 bytes and 5 bits at depth 1, and leave a
    // last column without a partner where chroma is shared by two pixels. YCbCr gets a smooth
    // picture because that sharing would blur sharp colour changes beyond the tolerance.
    RowPicture picture = ycbcr ? makeSmoothPicture(37, 21)
                                : c.palette ? makePalettePicture(37, 21, c.depth, 5)
                                            : makePicture(37, 21, c.depth, uint32_t(c.depth));
    // Palette entry 0 becomes white and entry 1 black, so a 0 bit in the host's bitmap means
    // white.
    if (c.whiteFirst) picture.palette = {255, 255, 255, 0, 0, 0};
    SaveRig call(file.path(), picture, c.format);
    call.page(page).optionFlags(c.options);
    ASSERT_EQ(reference::recordedSave(call), FLT_OK);

    const SavedFile saved = readSavedFile(file.path(), ycbcr);
    ASSERT_TRUE(saved.opened);
    for (const std::string& m : saved.messages)
        if (!isFaxOptionsNotice(c.format, m)) ADD_FAILURE() << "libtiff: " << m;
    // Must be an ASSERT, since the page is indexed right after it.
    ASSERT_EQ(saved.pages.size(), size_t(page));
    // An appended page keeps the byte order of the existing file, while a new file is
    // little-endian.
    EXPECT_EQ(saved.bigEndian, c.bigEndianBase);
    const SavedPage& p = saved.pages[size_t(page - 1)];
    const ExpectedPage expected = expectedPage(picture, c.format, c.options);

    EXPECT_EQ(p.width, uint32_t(picture.width));
    EXPECT_EQ(p.height, uint32_t(picture.height));
    EXPECT_EQ(p.bitsPerSample, expected.bitsPerSample);
    EXPECT_EQ(p.samplesPerPixel, expected.samplesPerPixel);
    EXPECT_EQ(p.photometric, expected.photometric);
    EXPECT_EQ(p.compression, expected.compression);
    EXPECT_EQ(p.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(p.orientation, ORIENTATION_TOPLEFT);
    // JBIG pages are stored with the low bit first whatever the options say; for the other formats
    // the option alone decides.
    const bool lsbFirst = (c.options & OPT_REVERSED_BITS) || c.format == int32_t(FMT_TIF_JBIG);
    if (c.format == int32_t(FMT_TIF_G3_1D) || c.format == int32_t(FMT_TIF_G3_2D)) {
        // Fill bits are expected in both Group 3 variants and the two-dimensional flag in one, so
        // the values are 4 for G3_1D and 1 | 4 = 5 for G3_2D.
        EXPECT_EQ(p.group3Options, (c.format == int32_t(FMT_TIF_G3_2D) ? GROUP3OPT_2DENCODING : 0u) |
                                       GROUP3OPT_FILLBITS);
    }
    EXPECT_EQ(p.fillOrder, lsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    EXPECT_EQ(p.rowsPerStrip, expected.rowsPerStrip);
    EXPECT_EQ(p.strips, expected.strips);
    EXPECT_EQ(p.resolutionUnit, RESUNIT_INCH);
    EXPECT_EQ(p.xResolution, 72.0f);
    EXPECT_EQ(p.yResolution, 72.0f);
    const bool exif = c.format == int32_t(FMT_TIF_EXIF) || c.format == int32_t(FMT_TIF_EXIF_YCC);
    // Exif pages carry an Exif directory and no NewSubfileType; for the other formats it is the
    // reverse. The value is looked at only when the tag is present.
    EXPECT_EQ(p.hasNewSubfileType, !exif);
    if (p.hasNewSubfileType) {
        EXPECT_EQ(p.newSubfileType, uint32_t(FILETYPE_PAGE));
    }
    EXPECT_TRUE(p.hasPageNumber);
    // The stored number counts from 0 and the total includes the new page: 0 of 1 in a new file, 1
    // of 2 after an append.
    EXPECT_EQ(p.pageNumber, page - 1);
    EXPECT_EQ(p.pageTotal, page);
    EXPECT_EQ(p.hasExif, exif);
    EXPECT_EQ(p.extraSamples, expected.extraSamples);
    EXPECT_EQ(p.colorMap, expected.colorMap);
    if (ycbcr) {
        EXPECT_EQ(p.ycbcrH, 2);
        EXPECT_EQ(p.ycbcrV, 1);
        EXPECT_EQ(p.ycbcrPositioning, YCBCRPOSITION_COSITED);
        // Pairs of black and white reference for Y, Cb and Cr: luma spans the full 0 to 255, and
        // chroma is centred on 128.
        EXPECT_EQ(p.refBlackWhite, (std::vector<float>{0, 255, 128, 255, 128, 255}));
        // One entry per pixel, 37 * 21 = 777, has to be there before the colours are compared.
        ASSERT_EQ(p.rgba.size(), size_t(picture.width) * picture.height);
        // Conversion to YCbCr and back rounds, and neighbouring pixels share chroma, so equality
        // cannot be asked for here.
        EXPECT_LE(largestColourError(picture, p.rgba), 6);
    } else {
        EXPECT_EQ(p.samples, expected.samples);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, SaveFormats, ::testing::ValuesIn(formatCases()),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace testkit
