#include "reference/save_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "qxtif/format_codes.h"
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
    if (!c.has("base")) return "";
    const Bytes base = c.bytes("base", corpus);
    const Bytes got = file.read();
    if (startsWith(got, base)) return "";
    // A failure while the other pages are renumbered comes after the link:
    // each old byte is then either as it was or as the clean run left it.
    if (got.size() < base.size() || !c.has("file")) return "old bytes changed";
    const Bytes clean = c.bytes("file", corpus);
    for (size_t i = 0; i < base.size(); ++i)
        if (got[i] != base[i] && (i >= clean.size() || got[i] != clean[i])) return "old bytes changed";
    return "";
}

// Bytes of one value of a TIFF field type; 0 for a type outside 1..12.
uint32_t fieldTypeBytes(uint16_t type) {
    static constexpr uint8_t kBytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? kBytes[type] : 0;
}

void putComments(ReferenceCase& c, Corpus& corpus, const CommentStore* store) {
    if (!store) return;
    c.set("comments", 1);
    for (uint32_t id = 0; id < kCommentIdCount; ++id) {
        if (!store->data[id]) continue;
        c.setBytes("comment." + std::to_string(id),
                   Bytes(store->data[id], store->data[id] + store->length[id]), corpus);
    }
}

// Each node: its tag, type and count, whether it has data, and the data
// (count values of the type) when the type has a size.
void putExtraTags(ReferenceCase& c, Corpus& corpus, const TagNode* node) {
    for (size_t i = 0; node; node = node->next, ++i) {
        const std::string key = "tag." + std::to_string(i);
        c.setList(key, {node->tag, node->type, node->count, node->data != nullptr});
        if (!node->data) continue;
        const auto* data = static_cast<const uint8_t*>(node->data);
        c.setBytes(key + ".values", Bytes(data, data + size_t(node->count) * fieldTypeBytes(node->type)),
                   corpus);
    }
}

std::unique_ptr<SaveInputs> inputsFrom(const ReferenceCase& c, const Corpus& corpus) {
    auto in = std::make_unique<SaveInputs>();
    in->comments.resize(kCommentIdCount);
    for (uint32_t id = 0; id < kCommentIdCount; ++id) {
        const std::string key = "comment." + std::to_string(id);
        if (!c.has(key)) continue;
        in->comments[id] = c.bytes(key, corpus);
        in->comments[id].push_back(0);  // a valid pointer also for a value of no bytes
        in->store.data[id] = in->comments[id].data();
        in->store.length[id] = uint32_t(in->comments[id].size() - 1);
    }
    std::vector<std::vector<int64_t>> nodes;
    for (size_t i = 0; c.list("tag." + std::to_string(i)).size() == 4; ++i) {
        nodes.push_back(c.list("tag." + std::to_string(i)));
        in->tagValues.push_back(c.bytes("tag." + std::to_string(i) + ".values", corpus));
        in->tagValues.back().push_back(0);  // a valid pointer also for no values
    }
    // Linked once the vectors hold still.
    in->tags.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        in->tags[i] = TagNode{uint16_t(nodes[i][0]), uint16_t(nodes[i][1]), uint32_t(nodes[i][2]),
                              nodes[i][3] ? in->tagValues[i].data() : nullptr,
                              i + 1 < nodes.size() ? &in->tags[i + 1] : nullptr};
    }
    return in;
}

}  // namespace

void putSaveSetup(ReferenceCase& c, Corpus& corpus, SaveRig& rig, const Bytes* base) {
    const SaveRequest& r = rig.setup();
    c.set("label", std::string(formatName(uint32_t(r.format))));
    c.set("format", r.format).set("bitsPerPixel", r.bitsPerPixel);
    c.set("page", r.options.pageNumber).set("options", r.options.optionFlags);
    c.set("conversion", r.conversionFlags);
    putPicture(c, corpus, *rig.picture(0), "");
    if (r.secondBitmap && rig.picture(1)) putPicture(c, corpus, *rig.picture(1), "second.");
    putComments(c, corpus, r.comments);
    putExtraTags(c, corpus, r.extraTags);
    if (base) c.setBytes("base", *base, corpus);
}

void putSaveResult(ReferenceCase& c, Corpus& corpus, Status status, const Bytes* file) {
    c.set("status", status);
    if (file) c.setBytes("file", *file, corpus);
}

SaveReplay makeSaveReplay(const ReferenceCase& c, const Corpus& corpus, const std::string& path) {
    SaveReplay replay{inputsFrom(c, corpus), nullptr};
    replay.rig = std::make_unique<SaveRig>(path, pictureFrom(c, corpus, ""), int32_t(c.number("format")));
    SaveRig* rig = replay.rig.get();
    rig->page(int32_t(c.number("page", 1))).optionFlags(uint32_t(c.number("options")));
    rig->conversionFlags(uint32_t(c.number("conversion")));
    rig->depth(int32_t(c.number("bitsPerPixel")));
    if (c.has("second.width")) {
        const RowPicture second = pictureFrom(c, corpus, "second.");
        rig->second(&second);
    }
    if (c.has("comments")) rig->comments(&replay.inputs->store);
    if (!replay.inputs->tags.empty()) rig->extraTags(replay.inputs->tags.data());
    return replay;
}

bool savesWithMissingJbigSibling(const ReferenceCase& c) {
    return c.number("format") == int64_t(FMT_TIF_JBIG) && !jbigSiblingPresent();
}

void checkSaveCase(const ReferenceCase& c, const CheckContext& context) {
    testkit::TempFile file("page.tif");
    restoreBase(c, context.corpus, file);
    const SaveReplay replay = makeSaveReplay(c, context.corpus, file.path());
    const Status status = replay.rig->run(context.module.save);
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
    const SaveReplay replay = makeSaveReplay(c, context.corpus, file.path());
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
        last = replay.rig->run(context.module.save);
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
