// Edit cases: fltSetTag, fltSetComment or fltDeletePage on a file libtiff
// wrote, with the request's page, tags, texts or option flags. The file
// must come out byte for byte as the native module edited it (where the
// native run checked with libtiff that every page reads as it must), with
// the same status.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "reference/checks.h"
#include "reference/corpus.h"
#include "support/meta_calls.h"

namespace reference {

// One edit, as the native test asked for it.
struct Edit {
    enum Kind { SetTags, SetComments, DeletePage } kind = SetTags;
    uint32_t page = 1;  // the page edited or deleted (kLastPage: the last)
    uint32_t flags = 0;  // optionFlags of a deletion
    std::vector<testkit::TagToSet> tags;
    std::vector<std::pair<uint32_t, std::string>> texts;
};

// Runs the edit through the entry points given.
struct EditEntries {
    testkit::SetTagFunction setTag;
    testkit::SetCommentFunction setComment;
    testkit::DeletePageFunction deletePage;
};
Status runEdit(const std::string& path, const Edit& edit, const EditEntries& entries);

void putEditCase(ReferenceCase& c, Corpus& corpus, const Edit& edit, const Bytes& before,
                 Status status, const Bytes& after);
void checkEditCase(const ReferenceCase& c, const CheckContext& context);

}  // namespace reference
