// fltGetStamp through the kernel's describing and loading functions, which
// call back into this module's fltInfo and fltLoad for page 2.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/kernel_diagnostics.h"
#include "kernel/stamp_functions.h"
#include "qxtif/entry_points.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

// Pages of 8-bit gray, each of its own size and pattern.
std::vector<uint8_t> grayPages(int pages) {
    TiffBuilder b(ByteOrder::Big);
    for (int i = 0; i < pages; ++i) {
        StripPage page;
        page.width = 10 + i;
        page.height = 6 + i;
        // The whole page is one strip. Size and pattern both depend on the index, so a loaded page
        // can be told apart: page 2 is 11 by 7 with pattern 101.
        page.rowsPerStrip = page.height;
        page.strips.push_back(patternBytes(size_t(page.width) * page.height, 100 + i));
        addStripPage(b, page);
    }
    return b.build();
}

class FltGetStamp : public ::testing::Test {
protected:
    // kernelDescribeFile and kernelLoadFile reach the module through this registration, so it has
    // to be in place before a request runs. TearDown clears it so that it doesn't carry over into
    // other tests.
    void SetUp() override { kernelSetFilter(fltInfo, fltLoad); }
    void TearDown() override { kernelSetFilter(nullptr, nullptr); }

    StampRequest request(const TempFile& file, int32_t page) {
        StampRequest r{};
        r.fileName = file.c_str();
        // All requests of a test share the fixture's bitmap, so a loaded one must be freed before
        // the next successful call fills it again.
        r.bitmap = &bitmap;
        r.options.pageNumber = page;
        r.infoFunction = kernelDescribeFile;
        r.loadFunction = kernelLoadFile;
        return r;
    }

    HostBitmap bitmap{};
};

TEST_F(FltGetStamp, TheSecondPageIsTheStamp) {
    for (int pages : {2, 3}) {
        TempFile file(grayPages(pages));
        // Page 7 exists in neither file. The stamp must still come from page 2, and the caller's
        // number must be back in the request afterwards.
        StampRequest r = request(file, 7);
        ASSERT_EQ(fltGetStamp(&r), FLT_OK) << pages;
        EXPECT_EQ(r.options.pageNumber, 7);
        EXPECT_EQ(bitmap.width, 11);
        EXPECT_EQ(bitmap.height, 7);
        // Rows are bytesPerLine apart, which may be more than the 11 pixels, so the buffer uses
        // that stride and the comparison covers just 11 bytes of a row.
        std::vector<uint8_t> rows(size_t(bitmap.bytesPerLine) * 7);
        hostGetRows(&bitmap, rows.data(), 0, uint32_t(rows.size()));
        const std::vector<uint8_t> stored = patternBytes(11 * 7, 101);
        for (int y = 0; y < 7; ++y)
            EXPECT_EQ(0, std::memcmp(&rows[size_t(y) * bitmap.bytesPerLine], &stored[size_t(y) * 11], 11))
                << "row " << y;
        hostFreeBitmap(&bitmap);
    }
}

TEST_F(FltGetStamp, AOnePageFileHasNoStampAndKeepsItsPageNumber) {
    TempFile file(grayPages(1));
    for (int32_t page : {0, 1, 5}) {
        StampRequest r = request(file, page);
        EXPECT_EQ(fltGetStamp(&r), FLT_ERR_NO_STAMP);
        EXPECT_EQ(r.options.pageNumber, page);
    }
    // The test frees nothing itself, so a bitmap created on the way to FLT_ERR_NO_STAMP would
    // still be counted here.
    KernelCounters counters;
    kernelGetCounters(&counters);
    EXPECT_EQ(counters.liveBitmaps, 0u);
}

TEST_F(FltGetStamp, FailuresOfTheHostFunctionsAreTheResult) {
    TempFile missing;
    StampRequest absent = request(missing, 3);
    EXPECT_EQ(fltGetStamp(&absent), FLT_ERR_OPEN);
    EXPECT_EQ(absent.options.pageNumber, 3);

    TempFile notTiff(std::vector<uint8_t>(64, 'x'));
    StampRequest other = request(notTiff, 1);
    EXPECT_EQ(fltGetStamp(&other), FLT_NOT_RECOGNISED);

    StampRequest unset = request(notTiff, 1);
    // The same file gave FLT_NOT_RECOGNISED above, so FLT_ERR_PARAMETER shows that the function
    // pointers are checked before the file is judged.
    unset.loadFunction = nullptr;
    EXPECT_EQ(fltGetStamp(&unset), FLT_ERR_PARAMETER);
    EXPECT_EQ(fltGetStamp(nullptr), FLT_ERR_PARAMETER);
}

TEST_F(FltGetStamp, EveryFaultReleasesEverythingAndIsReported) {
    TempFile file(grayPages(2));
    faultSweepAll(
        [&]() {
            StampRequest r = request(file, 1);
            const Status status = fltGetStamp(&r);
            // After a success the bitmap is the caller's. The scenario frees it inside the run, or
            // it would stay live when the sweep starts the next one.
            if (status == FLT_OK) hostFreeBitmap(&bitmap);
            // -9999 is not among the accepted statuses, so a run that fails to put the page number
            // back fails the sweep even if its own status was acceptable. The check comes after
            // the free so that this path leaks nothing.
            if (r.options.pageNumber != 1) return Status(-9999);
            return status;
        },
        {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_OPEN, FLT_ERR_READ, FLT_ERR_SEEK, FLT_ERR_FORMAT,
         FLT_NOT_RECOGNISED, FLT_ERR_NO_STAMP},
        "stamp");
}

}  // namespace
}  // namespace testkit
