// The host rig: the row collector keeps what is delivered and names what
// breaks the row contract; the request builders set the host's fields.
#include "support/host_rig.h"

#include <gtest/gtest.h>

#include "kernel/kernel_diagnostics.h"

namespace testkit {
namespace {

// Calls the static callback directly with the collector as its context: two deliveries that
// together cover the three-row image, then one that breaks the contract, so problems() is seen
// both empty and filled.
TEST(RowCollector, KeepsRowsAndNamesBrokenDeliveries) {
    LoadCall call("unused.tif", 3, 3, 8);
    ASSERT_TRUE(call.ready());
    HostBitmap* bitmap = &call.bitmap();
    const int32_t stride = bitmap->bytesPerLine;
    ASSERT_GE(stride, 3);
    std::vector<uint8_t> rows(size_t(stride) * 2, 0);
    // Each byte encodes its place, so row 1 holds 10, 11, 12. Rows start a full stride apart, and
    // packedRows(3) must drop whatever padding follows the third byte.
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 3; ++x) rows[size_t(r * stride + x)] = uint8_t(10 * r + x);
    RowCollector& c = call.rows();
    // Deliveries are counted from one here: the first two calls below still return 1 and the third
    // returns -42.
    c.answerAt(3, -42);

    EXPECT_EQ(RowCollector::callback(&c, bitmap, rows.data(), ROW_ALWAYS | ROW_FIRST, 0, 2, 5), 1);
    // The buffer pointer is not advanced, so image row 2 receives the bytes of buffer row 0, which
    // is why the packed rows end in 0, 1, 2.
    EXPECT_EQ(RowCollector::callback(&c, bitmap, rows.data(), ROW_ALWAYS | ROW_LAST, 2, 1, 5), 1);
    EXPECT_EQ(c.problems(), "");
    EXPECT_EQ(c.packedRows(3), (std::vector<uint8_t>{0, 1, 2, 10, 11, 12, 0, 1, 2}));
    ASSERT_EQ(c.deliveries().size(), 2u);
    EXPECT_EQ(c.deliveries()[1].firstRow, 2);
    EXPECT_EQ(c.deliveries()[1].user, 5u);

    // Row 2 again, without its flags: answered as asked, and named.
    EXPECT_EQ(RowCollector::callback(&c, bitmap, rows.data(), 0, 2, 1, 5), -42);
    const std::string problems = c.problems();
    EXPECT_NE(problems.find("row 2 delivered 2 times"), std::string::npos) << problems;
    EXPECT_NE(problems.find("ROW_LAST missing"), std::string::npos) << problems;
    EXPECT_NE(problems.find("0x1|0x2 missing"), std::string::npos) << problems;

    call.reset();
    // The reference c stays usable after the reset, which empties the collector it names. With
    // nothing delivered, problems(true) must name the whole range of rows.
    EXPECT_EQ(c.rowsDelivered(), 0u);
    EXPECT_NE(c.problems(true).find("rows 0-2 never delivered"), std::string::npos);
}

TEST(RequestBuilders, FillTheHostFieldsAndReleaseWhatTheyOpened) {
    TempFile file(std::vector<uint8_t>(16, 0));
    KernelCounters before{}, during{}, after{};
    // Counters are compared as differences from this snapshot, so handles or bitmaps already live
    // do not disturb the result.
    kernelGetCounters(&before);
    {
        InfoCall info(file.path(), 3);
        info.countPages();
        LoadCall load(file.path(), 10, 4, 24);
        // Six different clip numbers make a swapped field show: the fourth must arrive as
        // clipHeight and the sixth as viewHeight.
        load.page(2).optionFlags(OPT_KEEP_SIGNED).clip(1, 2, 3, 4, 5, 6).callbackUser(9);
        kernelGetCounters(&during);
        // Two requests exist but only one more handle is open, since the load request carries a
        // file name instead.
        EXPECT_EQ(during.openHandles, before.openHandles + 1);
        EXPECT_EQ(during.liveBitmaps, before.liveBitmaps + 1);

        ASSERT_TRUE(info.opened());
        EXPECT_EQ(info.request()->fileHandle, uint32_t(info.handle()));
        EXPECT_EQ(info.request()->info, &info.info());
        EXPECT_EQ(info.request()->options.pageNumber, 3);
        EXPECT_EQ(info.request()->options.extendedOptions[kExtendedCountPagesByte], 1);

        const LoadRequest* r = load.request();
        EXPECT_STREQ(r->fileName, file.c_str());
        EXPECT_EQ(r->bitmap, &load.bitmap());
        EXPECT_EQ(load.bitmap().bitsPerPixel, 24);
        EXPECT_EQ(r->options.pageNumber, 2);
        EXPECT_EQ(r->options.optionFlags, OPT_KEEP_SIGNED);
        EXPECT_EQ(r->clipEnabled, 1);
        EXPECT_EQ(r->clipHeight, 4);
        EXPECT_EQ(r->viewHeight, 6);
        EXPECT_EQ(r->callbackUser, 9u);
        EXPECT_EQ(r->callbackContext, &load.rows());
    }
    // Taken after the inner scope closes, because the destructors of both calls do the releasing.
    kernelGetCounters(&after);
    EXPECT_EQ(after.openHandles, before.openHandles);
    EXPECT_EQ(after.liveBitmaps, before.liveBitmaps);
}

TEST(TempFiles, AreRemovedWithTheirDirectory) {
    // Declared outside the scope so that the path outlives the TempFile whose directory it names.
    std::filesystem::path dir;
    {
        TempFile file(std::vector<uint8_t>{1, 2, 3});
        EXPECT_EQ(file.read(), (std::vector<uint8_t>{1, 2, 3}));
        dir = std::filesystem::path(file.path()).parent_path();
        EXPECT_TRUE(std::filesystem::exists(dir));
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace testkit
