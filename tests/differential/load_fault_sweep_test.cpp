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

}  // namespace
}  // namespace testkit
