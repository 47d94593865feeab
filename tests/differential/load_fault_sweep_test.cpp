// fltLoad under failing allocations, opens, reads and seeks (short reads
// included), over every libtiff layout that the load takes: whatever fails,
// nothing stays allocated, open or live, no row is delivered twice, the
// status is one of the load's own failures, and a run that answers FLT_OK
// delivers exactly what the clean run delivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "frame/status.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

bool loadedCompression(uint16_t c) { return c == 1 || c == 2 || c == 5 || c == 32773; }

// The layouts of the compressions that the load has readers for, each
// made smaller so that the sweep of a layout takes few runs.
std::vector<Layout> sweptLayouts() {
    std::vector<Layout> out;
    for (const Layout& l : libtiffLayouts()) {
        if (!loadedCompression(l.p.compression) || !l.available()) continue;
        Layout small = l;
        if (!small.p.tiled()) {
            small.p.width = std::min<uint32_t>(small.p.width, 23);
            small.p.height = std::min<uint32_t>(small.p.height, 19);
            if (small.p.rowsPerStrip) small.p.rowsPerStrip = std::min<uint32_t>(small.p.rowsPerStrip, 7);
        }
        out.push_back(small);
    }
    return out;
}

TEST(LoadFaultSweep, EveryLayoutReleasesEverythingUnderEveryFault) {
    const std::vector<Status> allowed = {FLT_OK,       FLT_ERR_OPEN, FLT_ERR_NOMEM,
                                         FLT_ERR_FORMAT, FLT_ERR_SEEK, FLT_ERR_READ,
                                         FLT_ERR_IMAGE_TYPE};
    std::vector<std::string> refused;
    size_t swept = 0;
    for (const Layout& layout : sweptLayouts()) {
        SCOPED_TRACE(layout.name);
        TempFile file(layout.name + ".tif");
        std::string error;
        ASSERT_TRUE(layout.write(file.path(), &error)) << error;

        InfoCall info(file.path());
        if (fltInfo(info.request()) != FLT_OK) {
            refused.push_back(layout.name + " (fltInfo)");
            continue;
        }
        const FileInfoRecord& r = info.info();
        LoadCall call(file.path(), r.width, r.height, r.bitsPerPixel);
        ASSERT_TRUE(call.ready());
        const Status clean = fltLoad(call.request());
        if (clean != FLT_OK) {
            refused.push_back(layout.name + " (" + describeStatus(clean) + ")");
            continue;
        }
        ++swept;

        std::string firstProblem;
        const Scenario load = [&] {
            call.reset();
            const Status status = fltLoad(call.request());
            const std::string problems = call.rows().problems(false);
            if (firstProblem.empty() && !problems.empty()) firstProblem = problems;
            return status;
        };
        const std::vector<SweepResult> sweeps =
            faultSweepAll(load, allowed, layout.name,
                          {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ,
                           KERNEL_FAULT_SEEK},
                          [&] { return loadOutput(call); });
        for (const SweepResult& sweep : sweeps) {
            EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
            EXPECT_EQ(sweep.cleanStatus, FLT_OK) << faultKindName(sweep.kind);
        }
        // The open fails the first (and only) open of the file.
        if (!sweeps.empty() && sweeps[1].faults() > 0) EXPECT_EQ(sweeps[1].statuses[0], FLT_ERR_OPEN);
        EXPECT_EQ(firstProblem, "");
    }
    for (const std::string& name : refused) std::printf("not swept: %s\n", name.c_str());
    EXPECT_GT(swept, 30u);
}

// Files of several pages, each page different, where every walk step can
// fail: a few pages, more pages than the walk's visited set holds inline,
// and a chain that loops back to its first page. fltInfo (counting pages)
// and fltLoad of a late page either fail or deliver exactly what the clean
// run delivers: never another page, never another count.
TEST(LoadFaultSweep, ChainsOfManyPagesAndLoopsUnderEveryFault) {
    struct Chain {
        const char* name;
        int pages;
        bool loop;
        int32_t wanted;
    } chains[] = {{"three pages", 3, false, 3}, {"45 pages", 45, false, 45},
                  {"loop to the first", 4, true, 3}};
    const std::vector<Status> allowed = {FLT_OK, FLT_NOT_RECOGNISED, FLT_ERR_OPEN, FLT_ERR_NOMEM,
                                         FLT_ERR_FORMAT, FLT_ERR_SEEK, FLT_ERR_READ};
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.name);
        TiffBuilder b;
        for (int i = 0; i < c.pages; ++i) {
            StripPage page;
            page.width = 6 + uint32_t(i % 7);
            page.height = 3;
            page.rowsPerStrip = 2;
            page.strips = {patternBytes(page.width * 2, 1 + i), patternBytes(page.width, 100 + i)};
            addStripPage(b, page);
        }
        if (c.loop) b.ifd(c.pages - 1).linkTo(b.ifd(0));
        TempFile file(b.build());

        InfoCall info(file.path(), c.wanted);
        info.countPages();
        const FileInfoRecord& record = info.info();
        const std::vector<SweepResult> infoSweeps = faultSweepAll(
            [&] {
                info.reset();
                return fltInfo(info.request());
            },
            allowed, std::string(c.name) + " fltInfo",
            {KERNEL_FAULT_ALLOC, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
            [&] { return std::string(reinterpret_cast<const char*>(&record), sizeof record); });
        for (const SweepResult& sweep : infoSweeps) EXPECT_EQ(sweep.cleanStatus, FLT_OK);
        info.reset();
        ASSERT_EQ(fltInfo(info.request()), FLT_OK);
        EXPECT_EQ(info.info().totalPages, uint32_t(c.pages));

        LoadCall load(file.path(), record.width, record.height, record.bitsPerPixel);
        load.page(c.wanted);
        const std::vector<SweepResult> loadSweeps = faultSweepAll(
            [&] {
                load.reset();
                load.bitmap().colorCount = 0;  // as the host hands it over each time
                return fltLoad(load.request());
            },
            allowed, std::string(c.name) + " fltLoad",
            {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
            [&] { return loadOutput(load); });
        for (const SweepResult& sweep : loadSweeps) EXPECT_EQ(sweep.cleanStatus, FLT_OK);
    }
}

}  // namespace
}  // namespace testkit
