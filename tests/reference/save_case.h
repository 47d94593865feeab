// Save cases: a host picture saved by fltSave (a new file, or a page put
// into a file libtiff wrote), with the request's format, page, options,
// conversion flags, comments and extra tags. The file must come out byte for byte as the native
// module wrote it (every format saved so far leaves no freedom), and a page
// saved with FLT_OK is kept for the native readback (saved_readback),
// where libtiff reads it as it reads the native file. Save sweeps: the
// same save under every fault, each run's status the native one's, and
// each run's file the native successful file or the old file untouched.
#pragma once

#include <memory>
#include <vector>

#include "reference/checks.h"
#include "reference/corpus.h"
#include "reference/sweep_case.h"
#include "qxtif/save_requests.h"
#include "support/save_rig.h"

namespace reference {

// The save as the rig is set up (its pictures, comment store and extra
// tags), with the file as it was before the save (none: `base` null).
void putSaveSetup(ReferenceCase& c, Corpus& corpus, testkit::SaveRig& rig, const Bytes* base);
// The saved file (none: null) and the status.
void putSaveResult(ReferenceCase& c, Corpus& corpus, Status status, const Bytes* file);

// The comment store and extra tags of a case, rebuilt in this process's
// own layout (pointers of its own size), and the rig that saves with them.
struct SaveInputs {
    CommentStore store{};
    std::vector<Bytes> comments;
    std::vector<TagNode> tags;
    std::vector<Bytes> tagValues;
};
struct SaveReplay {
    std::unique_ptr<SaveInputs> inputs;
    std::unique_ptr<testkit::SaveRig> rig;
};
SaveReplay makeSaveReplay(const ReferenceCase& c, const Corpus& corpus, const std::string& path);
// Whether the case saves a JBIG page and this build has no JBIG sibling
// (the save is then refused with FLT_ERR_NO_JBIG_CODEC).
bool savesWithMissingJbigSibling(const ReferenceCase& c);

void checkSaveCase(const ReferenceCase& c, const CheckContext& context);
void checkSaveSweepCase(const ReferenceCase& c, const CheckContext& context);

}  // namespace reference
