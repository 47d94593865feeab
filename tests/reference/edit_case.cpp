/*
 * Stores an edit of a TIFF file as a case and replays it. The request is flattened into fields
 * next to the file before, the status and the file after; the check rebuilds the request, applies
 * it to a temporary file and compares both results. The entry points are passed in, so one request
 * can be run through different implementations. putEdit and editFrom share field names and layout
 * and must change together.
 */
#include "reference/edit_case.h"

#include <gtest/gtest.h>

#include "support/host_rig.h"
#include "support/tiff_builder.h"

namespace reference {

namespace {

// Indexed by Edit::Kind, so the order must follow the enum. The names are written into recorded
// cases, so a renamed one is no longer recognised in an existing corpus.
const char* const kEditNames[] = {"setTag", "setComment", "deletePage"};

Edit::Kind editKindFrom(const std::string& name) {
    for (int k = 0; k < 3; ++k)
        if (name == kEditNames[k]) return Edit::Kind(k);
    ADD_FAILURE() << "unknown edit " << name;
    return Edit::SetTags;
}

// Tags as one list of (tag, type, count) triples and one blob of their
// values, in order; texts as one blob each.
void putEdit(ReferenceCase& c, Corpus& corpus, const Edit& edit) {
    c.set("edit", kEditNames[edit.kind]).set("page", edit.page).set("flags", edit.flags);
    std::vector<int64_t> triples;
    Bytes values;
    for (const testkit::TagToSet& t : edit.tags) {
        // Each tag takes four numbers. The last is the byte length of its values, which lets
        // editFrom cut the joined blob apart again.
        triples.insert(triples.end(), {t.tag, t.type, t.count, int64_t(t.values.size())});
        values.insert(values.end(), t.values.begin(), t.values.end());
    }
    if (!edit.tags.empty()) c.setList("tags", triples).setBytes("tagValues", values, corpus);
    for (const auto& [id, text] : edit.texts)
        c.setBytes("text." + std::to_string(id), Bytes(text.begin(), text.end()), corpus);
}

Edit editFrom(const ReferenceCase& c, const Corpus& corpus) {
    Edit edit;
    edit.kind = editKindFrom(c.text("edit"));
    edit.page = uint32_t(c.number("page", 1));
    edit.flags = uint32_t(c.number("flags"));
    const std::vector<int64_t> triples = c.list("tags");
    const Bytes values = c.bytes("tagValues", corpus);
    size_t at = 0;
    // The running offset finds each tag's values: with lengths 2 and 8, the first takes bytes 0 to
    // 1 and the second bytes 2 to 9.
    for (size_t i = 0; i + 3 < triples.size(); i += 4) {
        const size_t size = size_t(triples[i + 3]);
        // A length that reaches past the blob ends the list here instead of reading beyond its
        // end.
        if (at + size > values.size()) break;
        edit.tags.push_back({uint16_t(triples[i]), uint16_t(triples[i + 1]), uint32_t(triples[i + 2]),
                             Bytes(values.begin() + long(at), values.begin() + long(at + size))});
        at += size;
    }
    for (const auto& [key, value] : c.fields()) {
        // The id is the rest of the key, so text.270 gives 270.
        if (key.rfind("text.", 0) != 0) continue;
        const Bytes text = c.bytes(key, corpus);
        edit.texts.push_back({uint32_t(std::stoul(key.substr(5))), std::string(text.begin(), text.end())});
    }
    return edit;
}

}  // namespace

Status runEdit(const std::string& path, const Edit& edit, const EditEntries& entries) {
    switch (edit.kind) {
    case Edit::SetTags: return testkit::setTags(path, int32_t(edit.page), edit.tags, entries.setTag);
    case Edit::SetComments:
        return testkit::setComments(path, int32_t(edit.page), edit.texts, entries.setComment);
    case Edit::DeletePage: return testkit::deletePage(path, edit.page, edit.flags, entries.deletePage);
    }
    return FLT_ERR_PARAMETER;
}

void putEditCase(ReferenceCase& c, Corpus& corpus, const Edit& edit, const Bytes& before,
                 Status status, const Bytes& after) {
    putEdit(c, corpus, edit);
    c.setBytes("before", before, corpus);
    c.set("status", status);
    c.setBytes("after", after, corpus);
}

void checkEditCase(const ReferenceCase& c, const CheckContext& context) {
    const Edit edit = editFrom(c, context.corpus);
    testkit::TempFile file(c.bytes("before", context.corpus), "edited.tif");
    const Status status = runEdit(file.path(), edit,
                                  {context.module.setTag, context.module.setComment,
                                   context.module.deletePage});
    // Both comparisons run even when the recorded status is an error, so a refused edit must also
    // leave the bytes that the recording found.
    EXPECT_EQ(status, Status(c.number("status"))) << testkit::describeStatus(status);
    EXPECT_TRUE(file.read() == c.bytes("after", context.corpus))
        << "the edited file differs from the native module's";
}

}  // namespace reference
