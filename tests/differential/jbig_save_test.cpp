// fltSave of the JBIG sibling QXJBG27R: bitmaps coded as BIEs through a
// strip view after other bytes, as the TIFF module places a page's strip;
// libtiff decodes them to the bitmap's pixels, and so does the module. The
// sibling's refusals, the callbacks' answers and the faults; its fltInfo on
// a BIE of its own.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "host/format_codes.h"
#include "kernel/kernel_diagnostics.h"
#include "support/bilevel_pictures.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/leak_checked_test.h"
#include "support/save_call.h"
#include "support/sibling_module.h"
#include "support_libtiff/jbig_pages.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

using testing_bilevel::makePicture;
using testing_bilevel::Pattern;

const std::vector<Rgb> kBlackWhite = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
const std::vector<Rgb> kWhiteBlack = {Rgb{255, 255, 255}, Rgb{0, 0, 0}};

class JbigSave : public LeakCheckedTest {
protected:
    void SetUp() override {
        const LoadedModule& sibling = jbigSiblingModule();
        if (!sibling.loaded()) GTEST_SKIP() << jbigSiblingFile() << " is not built here";
        save_ = sibling.find("fltSave");
        info_ = sibling.find("fltInfo");
        ASSERT_TRUE(save_ && info_);
        armLeakCheck();
    }

    // The BIE the sibling writes for the picture, after 301 bytes of
    // something else.
    Bytes saveBie(const Picture& picture, const std::vector<Rgb>& palette, int32_t perspective = 0) {
        HostPicture host(int32_t(picture.width), int32_t(picture.height), 1, picture.bits, palette);
        EXPECT_TRUE(host.ready());
        host.bitmap().viewPerspective = perspective;
        TempFile file("strip.bin");
        StripFile strip(file.path(), patternBytes(301, 2));
        SaveCall call("ignored by the view", host.bitmap(), 1, FMT_TIF_JBIG);
        EXPECT_EQ(strip.save(save_, call.request()), FLT_OK);
        EXPECT_TRUE(strip.prefixKept());
        EXPECT_EQ(call.begins(), 1u);
        EXPECT_EQ(call.ends(), 1u);
        return strip.strip();
    }

    EntryPoint save_ = nullptr;
    EntryPoint info_ = nullptr;
};

// libtiff reads a FillOrder 2 page's strip as coded; the module reads the
// page under either FillOrder.
Bytes libtiffDecodes(const Bytes& bie, uint32_t width, uint32_t height) {
    TempFile file(jbigPageFile({width, height, 0, 2}, bie), "ours.tif");
    LibtiffPage page;
    std::string error;
    if (!readLibtiffPage(file.path(), 1, page, false, &error)) ADD_FAILURE() << error;
    return page.samples;
}

Bytes moduleDecodes(const Bytes& bie, uint32_t width, uint32_t height) {
    TempFile file(jbigPageFile({width, height}, bie), "ours.tif");
    LoadCall call(file.path(), int32_t(width), int32_t(height), 1);
    EXPECT_EQ(fltLoad(call.request()), FLT_OK);
    EXPECT_EQ(call.rows().problems(), "");
    return call.rows().packedRows(packedRowBytes(width, 1));
}

struct SaveCase {
    const char* name;
    uint32_t width, height;
    Pattern pattern;
};

const SaveCase kSaveCases[] = {
    {"letter", 2480, 700, Pattern::Text},
    {"runs", 1237, 150, Pattern::RandomRuns},
    {"noise", 301, 300, Pattern::RandomBits},
    {"alternating", 64, 9, Pattern::AlternatingBytes},
    {"white", 100, 129, Pattern::White},
    {"black", 9, 2, Pattern::Black},
    {"one_pixel", 1, 1, Pattern::Black},
    {"width_65535", 65535, 2, Pattern::RandomRuns},
};

class JbigSavedPages : public JbigSave, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(JbigSavedPages, DecodeInLibtiffAndTheModuleToTheBitmapsPixels) {
    const SaveCase& c = GetParam();
    const Picture picture = makePicture(c.pattern, c.width, c.height, c.width);
    const Bytes bie = saveBie(picture, kBlackWhite);
    ASSERT_GE(bie.size(), 20u);
    const Bytes expected = fitRows(picture, c.width, c.height);
    EXPECT_TRUE(libtiffDecodes(bie, c.width, c.height) == expected) << "libtiff's decoding differs";
    EXPECT_TRUE(moduleDecodes(bie, c.width, c.height) == expected) << "the module's decoding differs";
}

std::string saveCaseName(const ::testing::TestParamInfo<SaveCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Pictures, JbigSavedPages, ::testing::ValuesIn(kSaveCases), saveCaseName);

// The bits are coded as the host holds them, whatever its palette: the
// page's PhotometricInterpretation, which the TIFF module writes from the
// same palette, gives them their meaning. A bottom-up bitmap is coded last
// stored row first.
TEST_F(JbigSave, RowsAreCodedAsHeldAndInFileOrder) {
    const Picture picture = makePicture(Pattern::Text, 400, 90, 12);
    const Bytes expected = fitRows(picture, 400, 90);
    EXPECT_TRUE(moduleDecodes(saveBie(picture, kWhiteBlack), 400, 90) == expected);

    Picture flipped(400, 90);
    for (uint32_t y = 0; y < 90; ++y)
        std::copy_n(picture.row(89 - y), picture.rowBytes, flipped.row(y));
    EXPECT_TRUE(moduleDecodes(saveBie(picture, kBlackWhite, 2), 400, 90) ==
                fitRows(flipped, 400, 90));
}

TEST_F(JbigSave, RequestsItCannotServeAreRefusedAndCallbackAnswersReturned) {
    const Picture picture = makePicture(Pattern::RandomRuns, 50, 20, 1);
    HostPicture host(50, 20, 1, picture.bits, kBlackWhite);
    ASSERT_TRUE(host.ready());
    TempFile file("page.bie");
    EXPECT_EQ(save_(nullptr), FLT_ERR_PARAMETER);
    for (int32_t depth : {0, 2, 8, 24}) {
        SaveCall call(file.path(), host.bitmap(), depth, FMT_TIF_JBIG);
        EXPECT_EQ(save_(call.request()), FLT_ERR_BITS_PER_PIXEL) << depth;
        EXPECT_EQ(call.begins(), 0u);
    }
    {
        SaveCall call(file.path(), host.bitmap(), 1, FMT_TIF_JBIG);
        call.request()->bitmap = nullptr;
        EXPECT_EQ(save_(call.request()), FLT_ERR_NO_BITMAP);
        call.request()->bitmap = &host.bitmap();
        call.request()->endRows = nullptr;
        EXPECT_EQ(save_(call.request()), FLT_ERR_PARAMETER);
    }
    for (int32_t answer : {0, -1, -42}) {
        SaveCall call(file.path(), host.bitmap(), 1, FMT_TIF_JBIG);
        call.beginAnswer(answer);
        EXPECT_EQ(save_(call.request()), answer);
        EXPECT_EQ(call.ends(), 1u) << "endRows follows a failed beginRows too";
    }
    for (int32_t answer : {0, -5}) {
        SaveCall call(file.path(), host.bitmap(), 1, FMT_TIF_JBIG);
        call.rowAnswerAt(7, answer);
        EXPECT_EQ(save_(call.request()), answer);
        EXPECT_EQ(call.rowsFetched().size(), 7u);
        EXPECT_EQ(call.ends(), 1u);
    }
    TempDir missing;
    SaveCall call(missing.file("no/such/folder.bie"), host.bitmap(), 1, FMT_TIF_JBIG);
    EXPECT_EQ(save_(call.request()), FLT_ERR_CREATE);
    EXPECT_EQ(call.begins(), 0u);
}

TEST_F(JbigSave, InfoDescribesABieFile) {
    const Picture picture = makePicture(Pattern::Text, 1728, 230, 4);
    TempFile file(saveBie(picture, kBlackWhite), "page.bie");
    InfoCall call(file.path());
    call.request()->fileName = file.c_str();
    ASSERT_EQ(info_(call.request()), FLT_OK);
    EXPECT_EQ(call.info().width, 1728);
    EXPECT_EQ(call.info().height, 230);
    EXPECT_EQ(call.info().bitsPerPixel, 1);
    EXPECT_EQ(call.info().imageSize, 216u * 230);
    EXPECT_EQ(call.compressionName(), "JBIG");
    EXPECT_EQ(call.info().totalPages, 1u);

    TempFile notBie(patternBytes(64, 1), "other.bin");
    InfoCall other(notBie.path());
    other.request()->fileName = notBie.c_str();
    EXPECT_EQ(info_(other.request()), FLT_NOT_RECOGNISED);
}

TEST_F(JbigSave, FaultsReleaseEverythingAndReport) {
    // A BIE larger than the output block, so that saving writes in turns.
    const Picture picture = makePicture(Pattern::RandomBits, 3000, 300, 5);
    HostPicture host(3000, 300, 1, picture.bits, kBlackWhite);
    ASSERT_TRUE(host.ready());
    TempFile file("strip.bin");
    StripFile strip(file.path(), patternBytes(100, 1));
    ASSERT_TRUE(strip.ready());
    SaveCall call("ignored by the view", host.bitmap(), 1, FMT_TIF_JBIG);
    const std::vector<SweepResult> sweeps = faultSweepAll(
        [&] {
            call.reset();
            const Status status = strip.save(save_, call.request());
            if (call.begins() != call.ends()) ADD_FAILURE() << "beginRows without endRows";
            return status;
        },
        {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_WRITE, FLT_ERR_SEEK}, "fltSave",
        {KERNEL_FAULT_ALLOC, KERNEL_FAULT_WRITE, KERNEL_FAULT_SEEK});
    // The three rows the encoder keeps and the output block.
    EXPECT_EQ(sweeps[0].statuses, std::vector<Status>(2, FLT_ERR_NOMEM));
    ASSERT_GE(sweeps[1].faults(), 2u);
    EXPECT_EQ(sweeps[1].statuses, std::vector<Status>(sweeps[1].faults(), FLT_ERR_WRITE));
    // The view's open seeks to the strip, whose answer it does not pass on;
    // the sibling's own seek to the strip's start, and the one before each
    // write, fail the save.
    std::vector<Status> seeks(sweeps[1].faults() + 2, FLT_ERR_SEEK);
    seeks[0] = FLT_OK;
    EXPECT_EQ(sweeps[2].statuses, seeks);

    // Without a strip view the sibling creates the file itself.
    TempFile direct("page.bie");
    SaveCall directCall(direct.path(), host.bitmap(), 1, FMT_TIF_JBIG);
    const SweepResult opens = faultSweep(KERNEL_FAULT_OPEN, [&] {
        directCall.reset();
        return save_(directCall.request());
    }, {FLT_OK, FLT_ERR_CREATE}, "fltSave");
    EXPECT_EQ(opens.statuses, std::vector<Status>{FLT_ERR_CREATE});
}

}  // namespace
}  // namespace testkit
