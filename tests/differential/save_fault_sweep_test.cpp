// fltSave under failing allocations, opens, reads, writes (short) and
// seeks, and under failing row callbacks, for every format, adding a page
// to a three-page file libtiff wrote: nothing stays allocated or open, the
// status is one of the save's own failures, and after every failure the
// old file is as it was (its bytes untouched, libtiff reading its three
// pages and their pixels) or, when the renumbering after the link failed,
// holds the new page and the old ones intact; after every success the file is the one a run
// without faults writes, and libtiff finds the new page where it was asked
// for.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "qxtif/status.h"
#include "qxtif/format_codes.h"
#include "qxtif/records.h"
#include "kernel/kernel_diagnostics.h"
#include "reference/recorder.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/save_rig.h"
#include "support_libtiff/save_oracle.h"
#include "support_libtiff/saved_file.h"

namespace testkit {
namespace {

struct SweepFormat {
    int32_t format;
    int32_t depth;
    int32_t width = 9;
    int32_t height = 7;

    bool ycbcr() const {
        return format == int32_t(FMT_TIF_YCC) || format == int32_t(FMT_TIF_YCC_PACKBITS);
    }
    // Pages libtiff cannot read: the Group 4 variant and the private page
    // are looked at only for being there.
    bool libtiffReadsPage() const {
        return format != int32_t(FMT_TIF_G4_VARIANT) && format != int32_t(FMT_TIF_PRIVATE);
    }
    // The save asks the host for rows itself: not through a sibling (JBIG,
    // private), not the fax library reading the bitmap.
    bool fetchesRowsItself() const {
        switch (format) {
        case FMT_TIF_JBIG: case FMT_TIF_PRIVATE: case FMT_TIF_G3_1D: case FMT_TIF_G3_2D:
        case FMT_TIF_G4: case FMT_TIF_G4_VARIANT:
            return false;
        default:
            return true;
        }
    }
    // The new page's samples are the picture's rows as they are.
    bool rawSamples() const {
        return format == int32_t(FMT_TIF) || format == int32_t(FMT_TIF_LZW) ||
               format == int32_t(FMT_TIF_PACKBITS);
    }
    RowPicture picture(uint32_t seed) const {
        return ycbcr() ? makeSmoothPicture(width, height) : makePicture(width, height, depth, seed);
    }
};

struct Placement {
    const char* name;
    int32_t page;
    uint32_t options;
    std::vector<int> order;  // 0: the new page; 1..3: the old pages
};

const std::vector<SweepFormat>& sweepFormats() {
    static const std::vector<SweepFormat> formats = {
        {FMT_TIF, 8}, {FMT_TIF, 8, 100, 90},  // one row per strip; two strips of 81 rows
        {FMT_TIF, 1}, {FMT_TIF, 16}, {FMT_TIF, 24}, {FMT_TIF_CMYK, 32},
        {FMT_TIF_YCC, 24}, {FMT_TIF_JBIG, 1},
        {FMT_TIF_LZW, 8}, {FMT_TIF_LZW, 24, 200, 120},  // an LZW stream of several buffers
        {FMT_TIF_PACKBITS, 8}, {FMT_TIF_PACKBITS, 8, 100, 90}, {FMT_TIF_CMYK_LZW, 24},
        {FMT_TIF_YCC_PACKBITS, 24},
        {FMT_TIF_MH, 1}, {FMT_TIF_MH, 1, 300, 150},  // more strips than one piece of values
        {FMT_TIF_G3_1D, 1}, {FMT_TIF_G3_2D, 1}, {FMT_TIF_G4, 1}, {FMT_TIF_G4, 1, 1728, 40},
        {FMT_TIF_G4_VARIANT, 1}, {FMT_TIF_PRIVATE, 8},
    };
    return formats;
}

const std::vector<Placement>& placements() {
    static const std::vector<Placement> p = {
        {"append", 4, 0, {1, 2, 3, 0}},
        {"insert", 2, OPT_INSERT_PAGE, {1, 0, 2, 3}},
        {"replace", 2, OPT_REPLACE_PAGE, {1, 0, 3}},
    };
    return p;
}

const std::vector<Status> kSaveFailures = {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_OPEN, FLT_ERR_READ,
                                           FLT_ERR_WRITE, FLT_ERR_SEEK};

// What the replay of a sweep on other platforms holds every run to.
reference::SweepExpectation sweepExpectation(const std::vector<Status>& allowed, bool cleanRunSaves) {
    reference::SweepExpectation e;
    e.allowed = allowed;
    e.kinds = {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_WRITE,
               KERNEL_FAULT_SEEK};
    e.cleanRunSucceeds = cleanRunSaves;
    return e;
}

bool startsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// libtiff's pages of the file against the expected order; `picture` is the
// new page, whose samples are compared when `rawSamples`. Empty when they
// match.
std::string pagesProblem(const std::string& path, const std::vector<int>& order,
                         const RowPicture& picture, bool rawSamples, bool libtiffReadsPage = true) {
    if (!libtiffReadsPage) {
        // libtiff stops at a page it cannot read: the chain is counted.
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const size_t ifds = dumpFile(bytes).ifds.size();
        if (ifds != order.size()) return std::to_string(ifds) + " IFDs instead of " + std::to_string(order.size());
    }
    const SavedFile saved = readSavedFile(path);
    for (const std::string& m : saved.messages) {
        // The new page of a format libtiff cannot read gets its say.
        if (isFaxOptionsNotice(m) || !libtiffReadsPage) continue;
        return "libtiff: " + m;
    }
    if (saved.pages.size() != order.size() && libtiffReadsPage)
        return std::to_string(saved.pages.size()) + " pages instead of " + std::to_string(order.size());
    for (size_t i = 0; i < order.size() && i < saved.pages.size(); ++i) {
        const SavedPage& p = saved.pages[i];
        if (order[i] != 0) {
            if (p.samples != basePageRows(order[i])) return "old page " + std::to_string(order[i]) + " changed";
        } else if (!libtiffReadsPage) {
            break;
        } else if (p.width != uint32_t(picture.width) || p.height != uint32_t(picture.height)) {
            return "the new page is not where it belongs";
        } else if (rawSamples && p.samples != picture.rows) {
            return "the new page's samples differ";
        }
    }
    return "";
}

TEST(SaveFaultSweep, AFailedSaveLeavesTheOldFileAsItWas) {
    for (const bool bigEndian : {false, true}) {
        TempFile base("base.tif");
        ASSERT_TRUE(writeLibtiffPages(base.path(), 3, bigEndian));
        const std::vector<uint8_t> before = base.read();
        for (const SweepFormat& f : sweepFormats()) {
            for (const Placement& place : placements()) {
                const std::string label = std::string(formatName(uint32_t(f.format))) + "_" +
                                          std::to_string(f.depth) + "_" + place.name +
                                          (bigEndian ? "_MM" : "_II");
                SCOPED_TRACE(label);
                TempFile file("page.tif");
                const RowPicture picture = f.picture(3);
                SaveRig call(file.path(), picture, f.format);
                call.page(place.page).optionFlags(place.options);
                const bool jbigMissing = f.format == int32_t(FMT_TIF_JBIG) && !jbigSibling().save;
                // A faulted run that answers FLT_OK must have written what
                // a run without faults writes, page numbers included.
                file.write(before);
                (void)call.run();
                const std::vector<uint8_t> clean = file.read();
                std::string problem;
                const Scenario save = [&] {
                    file.write(before);
                    const Status status = call.run();
                    std::string found;
                    if (status != FLT_OK) {
                        // Before the link nothing old is touched; a failure
                        // while renumbering comes after it, with the page in.
                        if (startsWith(file.read(), before))
                            found = pagesProblem(file.path(), {1, 2, 3}, picture, false);
                        else if (!pagesProblem(file.path(), place.order, picture, f.rawSamples(),
                                               f.libtiffReadsPage())
                                      .empty())
                            found = "old bytes changed";
                    } else if (file.read() != clean) {
                        found = "the file differs from the one a run without faults writes";
                    } else {
                        found = pagesProblem(file.path(), place.order, picture, f.rawSamples(),
                                             f.libtiffReadsPage());
                    }
                    if (!found.empty() && problem.empty())
                        problem = "status " + describeStatus(status) + ": " + found;
                    return status;
                };
                std::vector<Status> allowed = kSaveFailures;
                if (jbigMissing) allowed.push_back(FLT_ERR_NO_JBIG_CODEC);
                const std::vector<SweepResult> sweeps = faultSweepAll(save, allowed, label);
                for (const SweepResult& sweep : sweeps) {
                    EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
                    EXPECT_EQ(sweep.cleanStatus, jbigMissing ? FLT_ERR_NO_JBIG_CODEC : FLT_OK)
                        << faultKindName(sweep.kind);
                }
                EXPECT_EQ(problem, "");
                reference::recordSaveSweep(call, &before, sweepExpectation(allowed, !jbigMissing), sweeps);
            }
        }
    }
}

TEST(SaveFaultSweep, ANewFileUnderEveryFault) {
    std::vector<SweepFormat> formats = sweepFormats();
    formats.push_back({FMT_TIF_EXIF, 8});
    formats.push_back({FMT_TIF_EXIF_YCC, 24});
    for (const SweepFormat& f : formats) {
        SCOPED_TRACE(formatName(uint32_t(f.format)));
        TempFile file("new.tif");
        const RowPicture picture = f.picture(4);
        const RowPicture second = makePicture(5, 3, picture.depth, 8);
        SaveRig call(file.path(), picture, f.format);
        call.second(&second);
        std::vector<Status> allowed = kSaveFailures;
        allowed.push_back(FLT_ERR_CREATE);
        allowed.push_back(FLT_ERR_NO_JBIG_CODEC);
        const bool jbigMissing = f.format == int32_t(FMT_TIF_JBIG) && !jbigSibling().save;
        const std::vector<SweepResult> sweeps =
            faultSweepAll([&] { return call.run(); }, allowed, formatName(uint32_t(f.format)));
        for (const SweepResult& sweep : sweeps)
            EXPECT_EQ(sweep.cleanStatus, jbigMissing ? FLT_ERR_NO_JBIG_CODEC : FLT_OK);
        reference::recordSaveSweep(call, nullptr, sweepExpectation(allowed, !jbigMissing), sweeps);
    }
}

TEST(SaveFaultSweep, AFailingRowCallbackStopsTheSaveWithItsAnswer) {
    TempFile base("base.tif");
    ASSERT_TRUE(writeLibtiffPages(base.path(), 3, false));
    const std::vector<uint8_t> before = base.read();
    for (const SweepFormat& f : sweepFormats()) {
        if (!f.fetchesRowsItself()) continue;
        for (const Placement& place : placements()) {
            const RowPicture p = f.picture(5);
            for (int nth = 1; nth <= p.height; nth += nth < 9 ? 1 : 40) {
                for (const int32_t answer : {0, -1234}) {
                    SCOPED_TRACE(std::string(place.name) + " row " + std::to_string(nth));
                    TempFile file("page.tif");
                    ASSERT_TRUE(file.write(before));
                    SaveRig call(file.path(), p, f.format);
                    call.page(place.page).optionFlags(place.options).failRowAt(nth, answer);
                    EXPECT_EQ(runWithoutFaults([&] { return call.run(); }, {answer}), answer);
                    EXPECT_EQ(call.calls().rowsFetched.size(), size_t(nth));
                    EXPECT_EQ(call.calls().endRows, 1);
                    EXPECT_TRUE(startsWith(file.read(), before));
                    EXPECT_EQ(pagesProblem(file.path(), {1, 2, 3}, p, false), "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace testkit
