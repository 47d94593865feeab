// Recording the reference corpus. The native differential tests call these
// where they hold the module to libtiff's answer: the call they made (its
// fixture and setup) and the answer go into the corpus (corpus.h), under
// the name of the running test, when the run records, that is when the
// environment variable TIFF_REFERENCE_OUT names the corpus folder (the
// native build's recording step). Otherwise they do nothing.
//
// A suite plugs in with one call beside each comparison with libtiff:
//
//     reference::recordLoad(call, {.rows = expected});
//
// The test programs of every platform then replay each case through the
// module as a host loads it (reference_main.cpp).
#pragma once

#include <vector>

#include "reference/edit_case.h"
#include "reference/encode_case.h"
#include "reference/info_case.h"
#include "reference/load_case.h"
#include "reference/meta_case.h"
#include "reference/save_case.h"
#include "reference/sweep_case.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/save_rig.h"

namespace reference {

bool recording();

// The load as the host set it up, and what must come out.
void recordLoad(testkit::LoadCall& call, const LoadExpectation& expected);
// Two loads that must give the same status, rows and deliveries (a page and
// its uncompressed twin); the status is the first one's.
void recordTwins(testkit::LoadCall& first, testkit::LoadCall& second, Status status = FLT_OK);
void recordInfo(testkit::InfoCall& call, Status status, const std::vector<InfoField>& fields = {});
// A fault sweep over the call, with the native sweep's results.
void recordLoadSweep(testkit::LoadCall& call, const SweepExpectation& expected,
                     const std::vector<testkit::SweepResult>& native);
void recordInfoSweep(testkit::InfoCall& call, const SweepExpectation& expected,
                     const std::vector<testkit::SweepResult>& native);
// A page the module's encoders wrote natively, and libtiff's decoding of it.
void recordStripEncode(const StripEncodeInput& input, const Bytes& nativePage, const Bytes& decoded);
// Runs the rig's save (fltSave of the linked code) and records it with the
// file before and after; answers the save's status.
Status recordedSave(testkit::SaveRig& rig);
// A fault sweep over the rig's save; `base`: the file each run starts from
// (null: each run finds the file the run before left). The file after the
// sweep's last (clean) run is the one a successful run must write.
void recordSaveSweep(testkit::SaveRig& rig, const Bytes* base, const SweepExpectation& expected,
                     const std::vector<testkit::SweepResult>& native);
// Comment `id` (fltComment) or tag `tag` (fltGetTag) of a page, and
// libtiff's reading of it.
void recordComment(const std::string& file, int32_t page, uint32_t id, const MetaReading& theirs);
void recordTag(const std::string& file, int32_t page, uint16_t tag, const MetaReading& theirs);
// Runs the edit on the file through the linked code and records it with
// the file before and after; answers the edit's status.
Status recordedEdit(const std::string& path, const Edit& edit);
void recordFaxEncode(const FaxEncodeInput& input, const Bytes& nativeStrip, const Bytes& decoded);

}  // namespace reference
