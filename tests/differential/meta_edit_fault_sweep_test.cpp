// Fault sweeps over fltSetTag, fltSetComment and fltDeletePage on a file
// libtiff wrote: whichever allocation, open, read, write (short) or seek
// fails, nothing stays allocated or open, the status is one of the edit's
// own, a failure before the first write leaves the file's bytes as they
// were, and after every run libtiff reads every page with its pixels and
// each edited page either as it was or as it is meant to be.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/kernel_diagnostics.h"
#include "meta/comment_catalogue.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/meta_calls.h"
#include "support_libtiff/libtiff_metadata.h"
#include "support_libtiff/saved_file.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

const std::vector<Status> kEditStatuses = {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_OPEN, FLT_ERR_READ,
                                           FLT_ERR_WRITE, FLT_ERR_SEEK};

// The statuses only a failure before any write can give.
bool beforeAnyWrite(Status status) {
    return status == FLT_ERR_NOMEM || status == FLT_ERR_OPEN || status == FLT_ERR_READ;
}

// What libtiff reads of a file: per page, its pixels, its Artist and its
// first array; empty with a message on any warning.
struct Reading {
    std::string problem;
    std::vector<std::string> pages;
};

Reading readWithLibtiff(const std::string& path) {
    Reading r;
    const SavedFile saved = readSavedFile(path);
    if (!saved.messages.empty()) {
        r.problem = "libtiff: " + saved.messages.front();
        return r;
    }
    LibtiffFieldReader reader(path);
    for (size_t i = 0; i < saved.pages.size(); ++i) {
        std::string page(saved.pages[i].samples.begin(), saved.pages[i].samples.end());
        if (reader.select(int(i) + 1, LibtiffDirectory::Page)) {
            page += "|" + reader.field(tiff::kArtist).chars + "|";
            for (double n : reader.field(kArrayTagBase + tiff::kLong).numbers) page += std::to_string(n) + ",";
        }
        page += readExifFields(path, int(i) + 1).read ? "|exif" : "|no exif";
        r.pages.push_back(page);
    }
    return r;
}

struct Edit {
    const char* name;
    std::function<Status(const std::string&)> run;
    // Deletion renumbers the other pages before it unlinks the page: a read
    // that fails there comes after their first writes, with the page kept.
    bool renumbersFirst = false;
};

// The sweep of one edit: `old` and `edited` are libtiff's readings of the
// file before the edit and after a clean one.
void sweepEdit(const Edit& edit, const std::vector<uint8_t>& original) {
    TempFile file;
    ASSERT_TRUE(file.write(original));
    const Reading old = readWithLibtiff(file.path());
    ASSERT_EQ(old.problem, "");
    ASSERT_EQ(edit.run(file.path()), FLT_OK);
    const Reading edited = readWithLibtiff(file.path());
    ASSERT_EQ(edited.problem, "");
    ASSERT_NE(edited.pages, old.pages);

    std::string problem;
    const Scenario scenario = [&] {
        file.write(original);
        KernelCounters before;
        kernelGetCounters(&before);
        const Status status = edit.run(file.path());
        KernelCounters after;
        kernelGetCounters(&after);
        const bool wrote = after.writes != before.writes;
        std::string found;
        if (beforeAnyWrite(status) && wrote && !(edit.renumbersFirst && status == FLT_ERR_READ))
            found = "wrote before failing";
        if (!wrote && file.read() != original) found = "bytes changed without a write";
        const Reading now = readWithLibtiff(file.path());
        if (!now.problem.empty()) found = now.problem;
        else if (status == FLT_OK && now.pages != edited.pages) found = "not the edited file";
        else if (now.pages != old.pages && now.pages != edited.pages) found = "half of each";
        if (!found.empty() && problem.empty()) problem = "status " + describeStatus(status) + ": " + found;
        return status;
    };
    for (const SweepResult& sweep : faultSweepAll(scenario, kEditStatuses, edit.name)) {
        EXPECT_EQ(sweep.cleanStatus, FLT_OK) << faultKindName(sweep.kind);
        // Deletion needs no memory of its own for a short chain.
        if (sweep.kind != KERNEL_FAULT_ALLOC) {
            EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
        }
    }
    EXPECT_EQ(problem, "") << edit.name;
}

TEST(MetaEditFaultSweep, EveryFailureLeavesEveryPageReadableAsItWasOrAsMeant) {
    const std::vector<Edit> edits = {
        {"longer artist in place",
         [](const std::string& p) { return setTags(p, 2, {asciiToSet(tiff::kArtist, std::string(40, 'q'))}); }},
        {"new tag and longer array, the IFD moved",
         [](const std::string& p) {
             return setTags(p, 2, {tagToSet(kArrayTagBase + tiff::kLong, tiff::kLong, {1, 2, 3, 4, 5, 6, 7}),
                                   tagToSet(700, tiff::kByte, std::vector<double>(20, 9)),
                                   asciiToSet(tiff::kArtist, "x")});
         }},
        {"array written over the old one",
         [](const std::string& p) {
             return setTags(p, 2, {tagToSet(kArrayTagBase + tiff::kLong, tiff::kLong, {77, 88})});
         }},
        {"comments of the first page",
         [](const std::string& p) {
             return setComments(p, 1, {{CMT_ARTIST, "a new artist"}, {CMT_SOFTWARE, "sw"}});
         }},
        {"delete page 1", [](const std::string& p) { return deletePage(p, 1); }, true},
        {"delete page 2", [](const std::string& p) { return deletePage(p, 2); }, true},
        {"delete the last page", [](const std::string& p) { return deletePage(p, kLastPage); }, true},
    };
    for (const bool big : {false, true}) {
        TempFile base;
        MetadataFileLayout layout;
        layout.bigEndian = big;
        ASSERT_TRUE(writeMetadataFile(base.path(), layout));
        const std::vector<uint8_t> original = base.read();
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.name) + (big ? " MM" : " II"));
            sweepEdit(edit, original);
        }
    }
}

}  // namespace
}  // namespace testkit
