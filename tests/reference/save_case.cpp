#include "reference/save_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/format_codes.h"
#include "reference/load_case.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"

namespace reference {

using testkit::RowPicture;
using testkit::SaveRig;

namespace {

void putPicture(ReferenceCase& c, Corpus& corpus, const RowPicture& p, const std::string& prefix) {
    c.set(prefix + "width", p.width).set(prefix + "height", p.height).set(prefix + "depth", p.depth);
    c.setBytes(prefix + "rows", p.rows, corpus);
    if (!p.palette.empty()) c.setBytes(prefix + "palette", p.palette, corpus);
    c.set(prefix + "colorOrder", p.colorOrder).set(prefix + "viewPerspective", p.viewPerspective);
    c.setList(prefix + "resolution", {p.xResolution, p.yResolution});
}

RowPicture pictureFrom(const ReferenceCase& c, const Corpus& corpus, const std::string& prefix) {
    RowPicture p;
    p.width = int32_t(c.number(prefix + "width"));
    p.height = int32_t(c.number(prefix + "height"));
    p.depth = int32_t(c.number(prefix + "depth"));
    p.rows = c.bytes(prefix + "rows", corpus);
    p.palette = c.bytes(prefix + "palette", corpus);
    p.colorOrder = int32_t(c.number(prefix + "colorOrder"));
    p.viewPerspective = int32_t(c.number(prefix + "viewPerspective"));
    const std::vector<int64_t> resolution = c.list(prefix + "resolution");
    if (resolution.size() == 2) p.xResolution = int32_t(resolution[0]), p.yResolution = int32_t(resolution[1]);
    return p;
}

bool startsWith(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The file as the case had it before the save: the base, or none.
void restoreBase(const ReferenceCase& c, const Corpus& corpus, const testkit::TempFile& file) {
    if (c.has("base")) {
        file.write(c.bytes("base", corpus));
    } else {
        std::error_code ec;
        std::filesystem::remove(file.path(), ec);
    }
}

// What is wrong with the file after a save that answered `status`: after
// FLT_OK it must be the native module's file; after a failure the old
// bytes must still begin it. "" when nothing.
std::string fileProblem(const ReferenceCase& c, const Corpus& corpus, const testkit::TempFile& file,
                        Status status) {
    if (status == FLT_OK) {
        if (!c.has("file")) return "a file was saved where the native module saved none";
        const Bytes native = c.bytes("file", corpus);
        const Bytes got = file.read();
        if (got != native) {
            size_t at = 0;
            while (at < got.size() && at < native.size() && got[at] == native[at]) ++at;
            return "the saved file differs from the native module's from byte " + std::to_string(at) +
                   " (" + std::to_string(got.size()) + " bytes, " + std::to_string(native.size()) +
                   " natively)";
        }
        return "";
    }
    if (c.has("base") && !startsWith(file.read(), c.bytes("base", corpus))) return "old bytes changed";
    return "";
}

}  // namespace

bool putSaveSetup(ReferenceCase& c, Corpus& corpus, SaveRig& rig, const Bytes* base) {
    const SaveRequest& r = rig.setup();
    if (r.comments || r.extraTags) return false;
    c.set("label", std::string(formatName(uint32_t(r.format))));
    c.set("format", r.format).set("bitsPerPixel", r.bitsPerPixel);
    c.set("page", r.options.pageNumber).set("options", r.options.optionFlags);
    c.set("conversion", r.conversionFlags);
    putPicture(c, corpus, *rig.picture(0), "");
    if (r.secondBitmap && rig.picture(1)) putPicture(c, corpus, *rig.picture(1), "second.");
    if (base) c.setBytes("base", *base, corpus);
    return true;
}

void putSaveResult(ReferenceCase& c, Corpus& corpus, Status status, const Bytes* file) {
    c.set("status", status);
    if (file) c.setBytes("file", *file, corpus);
}

std::unique_ptr<SaveRig> makeSaveRig(const ReferenceCase& c, const Corpus& corpus, const std::string& path) {
    auto rig = std::make_unique<SaveRig>(path, pictureFrom(c, corpus, ""), int32_t(c.number("format")));
    rig->page(int32_t(c.number("page", 1))).optionFlags(uint32_t(c.number("options")));
    rig->conversionFlags(uint32_t(c.number("conversion")));
    rig->depth(int32_t(c.number("bitsPerPixel")));
    if (c.has("second.width")) {
        const RowPicture second = pictureFrom(c, corpus, "second.");
        rig->second(&second);
    }
    return rig;
}

bool savesWithMissingJbigSibling(const ReferenceCase& c) {
    return c.number("format") == int64_t(FMT_TIF_JBIG) && !jbigSiblingPresent();
}

void checkSaveCase(const ReferenceCase& c, const CheckContext& context) {
    testkit::TempFile file("page.tif");
    restoreBase(c, context.corpus, file);
    std::unique_ptr<SaveRig> rig = makeSaveRig(c, context.corpus, file.path());
    const Status status = rig->run(context.module.save);
    if (savesWithMissingJbigSibling(c)) {
        EXPECT_EQ(status, FLT_ERR_NO_JBIG_CODEC) << "a JBIG page without the JBIG sibling";
        return;
    }
    const Status expected = Status(c.number("status"));
    ASSERT_EQ(status, expected) << "status " << testkit::describeStatus(status) << ", expected "
                                << testkit::describeStatus(expected);
    EXPECT_EQ(fileProblem(c, context.corpus, file, status), "");
    if (status == FLT_OK && !context.savedFolder.empty()) {
        const std::string kept = savedPagePath(context.savedFolder, context.caseNumber).string();
        EXPECT_TRUE(testkit::writeFileBytes(kept, file.read())) << kept;
    }
}

void checkSaveSweepCase(const ReferenceCase& c, const CheckContext& context) {
    if (savesWithMissingJbigSibling(c)) return;
    testkit::TempFile file("page.tif");
    restoreBase(c, context.corpus, file);
    std::unique_ptr<SaveRig> rig = makeSaveRig(c, context.corpus, file.path());
    // A case with a base rewrites it before every run, as the recorded
    // scenario did; one without leaves each run's file to the next.
    // A run that succeeds in spite of its fault may take another way to the
    // same pages, so only a failed run's file is checked in the sweep (its
    // old bytes), and the clean run's file after it.
    const bool rewrite = c.has("base");
    std::string firstProblem;
    Status last = FLT_OK;
    sweepAndCheck(c, [&] {
        if (rewrite) restoreBase(c, context.corpus, file);
        last = rig->run(context.module.save);
        const std::string problem =
            rewrite && last != FLT_OK ? fileProblem(c, context.corpus, file, last) : "";
        if (firstProblem.empty() && !problem.empty())
            firstProblem = "status " + testkit::describeStatus(last) + ": " + problem;
        return last;
    });
    EXPECT_EQ(firstProblem, "");
    if (rewrite && last == FLT_OK) {
        EXPECT_EQ(fileProblem(c, context.corpus, file, last), "") << "the clean run";
    }
}

}  // namespace reference
