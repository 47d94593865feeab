// JBIG pages (Compression 34661) loaded through the module and its JBIG
// sibling: pages libtiff writes, in both bit orders, both byte orders and
// both polarities, load to the pixels libtiff decodes; BIEs that disagree
// with their page, end early, are damaged or hostile load without a read
// or write outside a buffer, without a hang or a leak, and deliver the
// rows that decoded.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "support/bilevel_pictures.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/leak_checked_test.h"
#include "support_libtiff/compressed_pages.h"
#include "support_libtiff/jbig_pages.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

using testing_bilevel::makePicture;
using testing_bilevel::Pattern;

class JbigLoad : public LeakCheckedTest {
protected:
    void SetUp() override {
        if (!jbigSibling().load) GTEST_SKIP() << "no JBIG sibling in this build";
        ASSERT_TRUE(TIFFIsCODECConfigured(COMPRESSION_JBIG)) << "libtiff without JBIG";
        armLeakCheck();
    }
};

struct Load {
    Status status;
    Bytes rows;  // packed rows of the bitmap's width
    std::string problems;
    size_t deliveries;
};

Load loadFile(const std::string& path, uint32_t width, uint32_t height, int32_t page = 1) {
    LoadCall call(path, int32_t(width), int32_t(height), 1);
    call.page(page);
    const Status status = fltLoad(call.request());
    // A failed load owes no rows, but those it delivered must be sound.
    return {status, call.rows().packedRows(packedRowBytes(width, 1)),
            call.rows().problems(status == FLT_OK), call.rows().deliveries().size()};
}

Load loadBytes(const Bytes& file, uint32_t width, uint32_t height) {
    TempFile temp(file, "jbig.tif");
    return loadFile(temp.path(), width, height);
}

// The libtiff pages: every combination that changes how the strip is
// stored or how its bits are read, and widths that end inside a byte, are
// 1, or are as wide as a T.4 page or 65535.
struct LibtiffCase {
    const char* name;
    uint32_t width, height;
    Pattern pattern;
    uint16_t photometric;
    uint16_t fillOrder;
    bool bigEndian;
};

const LibtiffCase kLibtiffCases[] = {
    {"text_wiz_fo1_ii", 1728, 400, Pattern::Text, 0, 1, false},
    {"text_wiz_fo2_mm", 1728, 400, Pattern::Text, 0, 2, true},
    {"text_biz_fo1_mm", 1000, 321, Pattern::Text, 1, 1, true},
    {"text_biz_fo2_ii", 1000, 321, Pattern::Text, 1, 2, false},
    {"runs_odd_width", 1237, 97, Pattern::RandomRuns, 0, 1, false},
    {"noise", 333, 64, Pattern::RandomBits, 0, 2, false},
    {"alternating_pixels", 77, 40, Pattern::AlternatingPixels, 0, 1, true},
    {"white", 64, 300, Pattern::White, 0, 1, false},
    {"black", 65, 3, Pattern::Black, 1, 1, false},
    {"width_1", 1, 50, Pattern::RandomBits, 0, 1, false},
    {"height_1", 300, 1, Pattern::RandomRuns, 0, 2, false},
    {"one_pixel", 1, 1, Pattern::Black, 0, 1, false},
    {"width_65535", 65535, 3, Pattern::RandomRuns, 0, 1, false},
};

class JbigLibtiffPages : public JbigLoad, public ::testing::WithParamInterface<LibtiffCase> {};

TEST_P(JbigLibtiffPages, LoadToThePixelsLibtiffDecodes) {
    const LibtiffCase& c = GetParam();
    const Picture picture = makePicture(c.pattern, c.width, c.height, c.width + c.height);
    TempFile file(std::string(c.name) + ".tif");
    ASSERT_TRUE(writeLibtiffJbig(file.path(), picture, c.photometric, c.fillOrder, c.bigEndian));
    LibtiffPage page;
    std::string error;
    ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false, &error)) << error;
    ASSERT_EQ(page.samples, fitRows(picture, c.width, c.height)) << "libtiff's own round trip";

    LoadCall call(file.path(), int32_t(c.width), int32_t(c.height), 1);
    call.colorCount(2);
    HostBitmap* const bitmap = call.request()->bitmap;
    const RowCallback callback = call.request()->rowCallback;
    ASSERT_EQ(fltLoad(call.request()), FLT_OK);
    EXPECT_EQ(call.rows().problems(), "");
    EXPECT_TRUE(call.rows().packedRows(packedRowBytes(c.width, 1)) == page.samples)
        << "rows differ from libtiff's";
    // The request is the host's again; the options say how the strip's
    // bits were ordered on the page.
    EXPECT_EQ(call.request()->bitmap, bitmap);
    EXPECT_EQ(call.request()->rowCallback, callback);
    EXPECT_EQ((call.request()->options.optionFlags & OPT_REVERSED_BITS) != 0, c.fillOrder == 2);
    for (const RowDelivery& d : call.rows().deliveries()) ASSERT_EQ(d.bitmap, bitmap);
    // The page's polarity is in the palette: white first for WhiteIsZero.
    int32_t count = 0;
    const Bytes palette = call.palette(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(palette[0], c.photometric == 0 ? 255 : 0);
    EXPECT_EQ(palette[4], c.photometric == 0 ? 0 : 255);
}

std::string libtiffCaseName(const ::testing::TestParamInfo<LibtiffCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Pages, JbigLibtiffPages, ::testing::ValuesIn(kLibtiffCases),
                         libtiffCaseName);

// Writers that follow FillOrder as TIFF defines it store the BIE as coded
// under FillOrder 1 and bit-reversed under FillOrder 2 (libtiff does the
// opposite, above): the header shows which, and both load.
TEST_F(JbigLoad, BiesInEitherBitOrderUnderEitherFillOrderLoad) {
    const Picture picture = makePicture(Pattern::Text, 500, 120, 4);
    const Bytes bie = libtiffBie(picture);
    ASSERT_FALSE(bie.empty());
    for (uint16_t fillOrder : {1, 2})
        for (bool reversed : {false, true}) {
            SCOPED_TRACE("FillOrder " + std::to_string(fillOrder) + (reversed ? " reversed" : ""));
            JbigPage page{500, 120, 0, fillOrder, ByteOrder::Big};
            const Load load = loadBytes(jbigPageFile(page, reversed ? reversedBits(bie) : bie), 500, 120);
            ASSERT_EQ(load.status, FLT_OK);
            EXPECT_EQ(load.problems, "");
            EXPECT_TRUE(load.rows == fitRows(picture, 500, 120));
        }
}

TEST_F(JbigLoad, EveryPageOfADocumentLoads) {
    const Picture picture = makePicture(Pattern::RandomRuns, 203, 51, 9);
    Picture inverted = picture;
    for (uint8_t& b : inverted.bits) b = uint8_t(~b);
    TempFile file("pages.tif");
    ASSERT_TRUE(writeLibtiffJbig(file.path(), picture, 0, 1, true, 3));
    for (int32_t page : {1, 2, 3, 9}) {
        SCOPED_TRACE(page);
        const Load load = loadFile(file.path(), 203, 51, page);
        ASSERT_EQ(load.status, FLT_OK);
        const Picture& expected = page == 2 ? inverted : picture;
        EXPECT_TRUE(load.rows == fitRows(expected, 203, 51));
    }
}

// The host's geometry wins: a BIE wider or taller than the page is cut, a
// narrower or shorter one padded with zero bits; one far wider than the
// page is refused, and so is a bitmap of another depth.
TEST_F(JbigLoad, ABieOfAnotherSizeThanThePageIsCutOrPadded) {
    const Picture picture = makePicture(Pattern::Text, 120, 60, 6);
    const Bytes bie = libtiffBie(picture);
    struct Case {
        uint32_t pageWidth, pageHeight;
    } cases[] = {{100, 50}, {80, 60}, {120, 30}, {150, 80}, {121, 61}, {28, 1}, {60, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageWidth) + "x" + std::to_string(c.pageHeight));
        const Load load = loadBytes(jbigPageFile({c.pageWidth, c.pageHeight}, bie), c.pageWidth,
                                    c.pageHeight);
        ASSERT_EQ(load.status, FLT_OK);
        EXPECT_EQ(load.problems, "");
        EXPECT_TRUE(load.rows == fitRows(picture, c.pageWidth, c.pageHeight));
    }
    const Picture wide = makePicture(Pattern::RandomRuns, 300, 4, 2);
    EXPECT_EQ(loadBytes(jbigPageFile({100, 4}, libtiffBie(wide)), 100, 4).status, FLT_ERR_FORMAT);
    EXPECT_EQ(loadBytes(jbigPageFile({118, 4}, libtiffBie(wide)), 118, 4).status, FLT_OK);

    TempFile file(jbigPageFile({120, 60}, bie), "page.tif");
    LoadCall gray(file.path(), 120, 60, 8);
    EXPECT_EQ(fltLoad(gray.request()), FLT_ERR_BITS_PER_PIXEL);
}

// A BIE that ends early delivers its decoded rows exactly, then zero rows.
TEST_F(JbigLoad, ATruncatedBieDeliversTheRowsThatDecoded) {
    const Picture picture = makePicture(Pattern::Text, 640, 480, 5);
    const Bytes bie = libtiffBie(picture);
    const Bytes expected = fitRows(picture, 640, 480);
    const size_t rowBytes = 80;
    size_t previousExact = 0;
    for (size_t cut : {size_t(20), size_t(21), bie.size() / 4, bie.size() / 2, bie.size() * 3 / 4,
                       bie.size() - 3}) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bie.size()));
        const Load load =
            loadBytes(jbigPageFile({640, 480}, Bytes(bie.begin(), bie.begin() + cut)), 640, 480);
        ASSERT_EQ(load.status, FLT_OK);
        EXPECT_EQ(load.problems, "");
        size_t exact = 0;
        while (exact < 480 && std::equal(load.rows.begin() + exact * rowBytes,
                                         load.rows.begin() + (exact + 1) * rowBytes,
                                         expected.begin() + exact * rowBytes))
            ++exact;
        for (size_t y = exact; y < 480; ++y)
            for (size_t i = 0; i < rowBytes; ++i)
                ASSERT_EQ(load.rows[y * rowBytes + i], 0) << "row " << y << " after " << exact;
        EXPECT_GE(exact, previousExact);
        previousExact = exact;
    }
    EXPECT_GT(previousExact, 300u);
    EXPECT_EQ(loadBytes(jbigPageFile({640, 480}, Bytes(bie.begin(), bie.begin() + 19)), 640, 480)
                  .status,
              FLT_ERR_FORMAT);
}

// Headers of every kind the sibling does not take, and some it does.
TEST_F(JbigLoad, HostileHeadersAreRefusedOrBounded) {
    const Picture picture = makePicture(Pattern::RandomRuns, 90, 30, 7);
    const Bytes bie = libtiffBie(picture);
    ASSERT_GE(bie.size(), 20u);
    auto patched = [&bie](size_t at, std::vector<uint8_t> bytes) {
        Bytes b = bie;
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        return b;
    };
    struct Case {
        const char* what;
        Bytes strip;
        Status status;
        bool exactRows;
    } cases[] = {
        {"two planes", patched(2, {2}), FLT_ERR_IMAGE_TYPE, false},
        {"two resolution layers", patched(1, {1}), FLT_ERR_IMAGE_TYPE, false},
        {"lowest layer above the highest", patched(0, {1}), FLT_ERR_FORMAT, false},
        {"no planes", patched(2, {0}), FLT_ERR_FORMAT, false},
        {"fill byte set", patched(3, {1}), FLT_ERR_FORMAT, false},
        {"width 0", patched(4, {0, 0, 0, 0}), FLT_ERR_FORMAT, false},
        {"width 2^31", patched(4, {0x80, 0, 0, 0}), FLT_ERR_FORMAT, false},
        {"width 2^32 - 1", patched(4, {0xFF, 0xFF, 0xFF, 0xFF}), FLT_ERR_FORMAT, false},
        {"height 0", patched(8, {0, 0, 0, 0}), FLT_ERR_FORMAT, false},
        {"stripe rows 0", patched(12, {0, 0, 0, 0}), FLT_ERR_FORMAT, false},
        {"template offset 128", patched(16, {128}), FLT_ERR_FORMAT, false},
        {"vertical template offset", patched(17, {1}), FLT_ERR_FORMAT, false},
        {"order padding set", patched(18, {0x13}), FLT_ERR_FORMAT, false},
        {"option padding set", patched(19, {0x9C}), FLT_ERR_FORMAT, false},
        // Still the picture: the bitmap's height bounds the rows decoded.
        {"height 2^32 - 1", patched(8, {0xFF, 0xFF, 0xFF, 0xFF}), FLT_OK, true},
        {"height 2^32 - 1, one row per stripe", patched(8, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}),
         FLT_OK, false},
        {"stripe rows 2^32 - 1", patched(12, {0xFF, 0xFF, 0xFF, 0xFF}), FLT_OK, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const Load load = loadBytes(jbigPageFile({90, 30}, c.strip), 90, 30);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        ASSERT_EQ(load.status, c.status);
        EXPECT_EQ(load.problems, "");
        if (c.status != FLT_OK) {
            EXPECT_EQ(load.deliveries, 0u);
        } else if (c.exactRows) {
            EXPECT_TRUE(load.rows == fitRows(picture, 90, 30));
        }
    }
}

#if defined(TESTS_HAVE_JBIGKIT)
// BIEs of every option a single-layer BIE may carry, coded by jbigkit's
// T.85 encoder: two-line templates, no typical prediction, variable length
// corrected by NEWLEN after the last stripe, stripes of one and of three
// rows, an adaptive template that moves (and one that may not).
TEST_F(JbigLoad, BiesOfEveryOptionLoad) {
    const Picture picture = makePicture(Pattern::Text, 777, 150, 2);
    const Bytes expected = fitRows(picture, 777, 150);
    struct Case {
        const char* what;
        int options;
        unsigned long stripeRows;
        int maxOffset;
    } cases[] = {
        {"defaults", kBieTypical, 128, 8},
        {"no typical prediction", 0, 128, 8},
        {"two-line template", kBieTwoLines, 128, 8},
        {"two-line template, typical prediction", kBieTwoLines | kBieTypical, 35, 127},
        {"variable length", kBieVariableLength | kBieTypical, 128, 8},
        {"variable length, stripes of 3", kBieVariableLength | kBieTypical | kBieTwoLines, 3, 8},
        {"stripes of 1", kBieTypical, 1, 8},
        {"stripes taller than the page", kBieTypical, 100000, 8},
        {"fixed template", kBieTypical, 128, 0},
        {"far template", 0, 16, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bie = t85Bie(picture, c.options, c.stripeRows, c.maxOffset);
        const Load load = loadBytes(jbigPageFile({777, 150}, bie), 777, 150);
        ASSERT_EQ(load.status, FLT_OK);
        EXPECT_EQ(load.problems, "");
        EXPECT_TRUE(load.rows == expected);
    }
}
#endif

// A private table of deterministic prediction after the header serves
// only higher resolution layers: it is passed over.
TEST_F(JbigLoad, APrivatePredictionTableIsPassedOver) {
    const Picture picture = makePicture(Pattern::Text, 256, 90, 3);
    Bytes bie = libtiffBie(picture);
    ASSERT_GE(bie.size(), 20u);
    bie[19] |= 0x04 | 0x02;  // DPON, DPPRIV
    bie.insert(bie.begin() + 20, 1728, 0xA5);
    const Load load = loadBytes(jbigPageFile({256, 90}, bie), 256, 90);
    ASSERT_EQ(load.status, FLT_OK);
    EXPECT_TRUE(load.rows == fitRows(picture, 256, 90));
}

// Every byte of a small page set to values that matter to the markers and
// the arithmetic decoder: a status from the list, well-formed deliveries.
TEST_F(JbigLoad, DamagedBiesNeverBreakTheContract) {
    const Picture picture = makePicture(Pattern::RandomRuns, 41, 12, 8);
    const Bytes bie = libtiffBie(picture);
    TempFile file("damaged.tif");
    for (size_t at = 0; at < bie.size(); ++at)
        for (uint8_t value : {0x00, 0x01, 0x02, 0x05, 0x7F, 0xFF}) {
            Bytes damaged = bie;
            damaged[at] = value;
            ASSERT_TRUE(file.write(jbigPageFile({41, 12}, damaged)));
            const Load load = loadFile(file.path(), 41, 12);
            ASSERT_TRUE(load.status == FLT_OK || load.status == FLT_ERR_FORMAT ||
                        load.status == FLT_ERR_IMAGE_TYPE)
                << "byte " << at << " = " << int(value) << ": " << describeStatus(load.status);
            ASSERT_EQ(load.problems, "") << "byte " << at << " = " << int(value);
            if (load.status == FLT_OK) {
                ASSERT_EQ(load.deliveries, 12u);
            }
        }
}

TEST_F(JbigLoad, ARowCallbackAnswerEndsTheLoad) {
    const Picture picture = makePicture(Pattern::Text, 300, 100, 1);
    TempFile file(jbigPageFile({300, 100}, libtiffBie(picture)), "page.tif");
    for (uint32_t at : {1u, 5u, 100u})
        for (int32_t answer : {0, -3}) {
            LoadCall call(file.path(), 300, 100, 1);
            call.rows().answerAt(at, answer);
            EXPECT_EQ(fltLoad(call.request()), answer);
            EXPECT_EQ(call.rows().deliveries().size(), at);
        }
    // Also in the zero rows after a BIE that ends early.
    const Picture shortPicture = makePicture(Pattern::Text, 300, 20, 1);
    TempFile shortFile(jbigPageFile({300, 100}, libtiffBie(shortPicture)), "short.tif");
    LoadCall call(shortFile.path(), 300, 100, 1);
    call.rows().answerAt(50, 0);
    EXPECT_EQ(fltLoad(call.request()), 0);
    EXPECT_EQ(call.rows().deliveries().size(), 50u);
}

// A separated-plane page hands the sibling the plane bitmap; the host's
// record points at its own bitmap again afterwards.
TEST_F(JbigLoad, ASeparatedPlanePageGivesTheRequestBackItsBitmap) {
    const Picture picture = makePicture(Pattern::RandomRuns, 64, 16, 2);
    TiffBuilder builder;
    const BlobRef strip = builder.addBlob(libtiffBie(picture));
    builder.addIfd()
        .add(256, Type::Long, {64})
        .add(257, Type::Long, {16})
        .add(258, Type::Short, {1, 1})
        .add(259, Type::Short, {34661})
        .add(262, Type::Short, {1})
        .add(273, Type::Long, {strip, strip})
        .add(277, Type::Short, {2})
        .add(278, Type::Long, {16})
        .add(279, Type::Long, {Value::sizeOf(strip), Value::sizeOf(strip)})
        .add(284, Type::Short, {2});
    TempFile file(builder.build(), "planes.tif");
    LoadCall call(file.path(), 64, 16, 2);
    HostBitmap* const bitmap = call.request()->bitmap;
    const RowCallback callback = call.request()->rowCallback;
    const Status status = fltLoad(call.request());
    EXPECT_TRUE(status == FLT_OK || status == FLT_ERR_IMAGE_TYPE) << describeStatus(status);
    EXPECT_EQ(call.request()->bitmap, bitmap);
    EXPECT_EQ(call.request()->rowCallback, callback);
    EXPECT_EQ(call.rows().problems(status == FLT_OK), "");
}

TEST_F(JbigLoad, FaultsReleaseEverythingAndReport) {
    // A BIE larger than the sibling's input block, so that it reads in turns.
    const Picture picture = makePicture(Pattern::RandomBits, 2000, 300, 1);
    const Bytes bie = libtiffBie(picture);
    ASSERT_GT(bie.size(), 64u * 1024);
    TempFile file(jbigPageFile({2000, 300}, bie), "page.tif");
    expectCleanLoadSweeps(file.path(), 2000, 300, 1, "JBIG");
}

}  // namespace
}  // namespace testkit
