// libtiff writes pages in many layouts; fltInfo must describe each one as
// libtiff reads its tags, and release everything on every failure path.
#include <gtest/gtest.h>

#include "frame/entry_points.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support_libtiff/libtiff_layouts.h"
#include "support_libtiff/real_world_oracle.h"

namespace testkit {
namespace {

TEST(FileInfoAgainstLibtiff, EveryLayoutIsDescribedAsLibtiffReadsIt) {
    TempDir dir;
    int described = 0;
    for (const Layout& layout : libtiffLayouts()) {
        // The layouts that can be written depend on the libtiff in use, so an unavailable one is
        // passed over rather than failed; the floor at the end of the test limits how many may go
        // this way.
        if (!layout.available()) continue;
        SCOPED_TRACE(layout.name);
        const std::string path = dir.file(layout.name + ".tif");
        ASSERT_TRUE(layout.write(path));
        const int pages = libtiffPageCount(path);
        for (int page = 1; page <= pages; ++page) {
            LibtiffPage oracle;
            ASSERT_TRUE(readLibtiffPage(path, page, oracle, false));
            const LibtiffTags& t = oracle.tags;
            realworld::ExtraTags extra;
            ASSERT_TRUE(realworld::readExtraTags(path, page, extra));
            InfoCall call(path, page);
            call.countPages();
            const Status status = fltInfo(call.request());
            const realworld::ExpectedInfo e = realworld::expectedInfo(t, extra);
            // A page the oracle says is not recognised must be refused with that very status. It
            // leaves the loop before the count goes up, so only pages whose fields were compared
            // count as described.
            if (!e.recognised) {
                EXPECT_EQ(status, FLT_NOT_RECOGNISED);
                continue;
            }
            ASSERT_EQ(status, FLT_OK) << "page " << page;
            const FileInfoRecord& info = call.info();
            EXPECT_EQ(info.format, e.format);
            EXPECT_EQ(call.compressionName(), e.name);
            EXPECT_EQ(info.width, int32_t(t.width));
            EXPECT_EQ(info.height, int32_t(t.height));
            EXPECT_EQ(info.bitsPerPixel, e.bitsPerPixel);
            EXPECT_EQ(info.colorOrder, e.colorOrder);
            EXPECT_EQ(info.infoFlags, e.infoFlags);
            // Rows are padded to whole groups of 4 bytes. A width of 10 at 24 bits gives 240 + 31
            // = 271, divided by 8 is 33, and clearing the low two bits leaves 32 bytes for the 30
            // in use.
            EXPECT_EQ(info.imageSize, ((t.width * uint32_t(e.bitsPerPixel) + 31) / 8 & ~3u) * t.height);
            EXPECT_EQ(info.viewPerspective, e.orientationCode);
            EXPECT_EQ(info.xResolution, e.xResolution);
            EXPECT_EQ(info.yResolution, e.yResolution);
            EXPECT_EQ(info.pageNumber, uint32_t(page));
            EXPECT_EQ(info.totalPages, uint32_t(pages));
            ++described;
        }
    }
    // Skipped layouts and unrecognised pages compare nothing, so without this floor the test could
    // pass on an empty loop.
    EXPECT_GE(described, 30);
}

TEST(FileInfoAgainstLibtiff, FaultSweepOverEveryLayout) {
    TempDir dir;
    for (const Layout& layout : libtiffLayouts()) {
        if (!layout.available()) continue;
        const std::string path = dir.file(layout.name + ".tif");
        ASSERT_TRUE(layout.write(path));
        InfoCall call(path, layout.p.pages);
        call.countPages();
        // The last lambda reads the record's bytes through this reference after the runs, so
        // reset() has to leave the record where it is.
        const FileInfoRecord& record = call.info();
        faultSweepAll(
            [&] {
                call.reset();
                return fltInfo(call.request());
            },
            {FLT_OK, FLT_NOT_RECOGNISED, FLT_ERR_NOMEM, FLT_ERR_SEEK, FLT_ERR_READ}, layout.name,
            {KERNEL_FAULT_ALLOC, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
            [&] { return std::string(reinterpret_cast<const char*>(&record), sizeof record); });
    }
}

}  // namespace
}  // namespace testkit
