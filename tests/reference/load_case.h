// Load cases: a fixture loaded by fltLoad into a host bitmap of a given
// geometry, with the options the host set, and what must arrive (the
// status, the rows libtiff decodes in the host's form, the row contract,
// fields of the bitmap). Twin cases: two fixtures that must load alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qxtif/status.h"
#include "reference/checks.h"
#include "reference/corpus.h"
#include "support/host_rig.h"

namespace reference {

// What the deliveries must respect, beyond the rows' bytes.
enum class Contract : int32_t {
    Default = 0,       // EveryRowOnce after FLT_OK, NothingDelivered otherwise
    EveryRowOnce,      // every row exactly once, flags as the row callback's contract says
    NoRowTwice,        // the same, rows may be missing (a clip, a failure)
    NothingDelivered,
    CompleteOnSuccess, // EveryRowOnce after FLT_OK, NoRowTwice otherwise
    Unchecked,
};

// A field of the host bitmap after the load: colorCount, bitmapFlags,
// signed (BITMAP_SIGNED of bitmapFlags), viewPerspective, colorOrder,
// xResolution, yResolution.
struct BitmapField {
    std::string name;
    int64_t value;
};

struct LoadExpectation {
    Status status = FLT_OK;
    // Packed rows from firstRow on, rowBytes each (0: the bitmap's width
    // times its depth, in bits); empty: the rows are not compared.
    Bytes rows;
    size_t rowBytes = 0;
    int32_t firstRow = 0;
    // Bits of `rows` that are compared (same size); empty: every bit.
    Bytes mask;
    Contract contract = Contract::Default;
    std::vector<BitmapField> bitmap;
};

// What the host set up for a load.
struct LoadSetup {
    std::string file;
    int32_t width = 0, height = 0, depth = 0;
    int32_t page = 1;
    uint32_t optionFlags = 0;
    int32_t colorCount = 0;
    int32_t defaultX = 0, defaultY = 0;
    bool clip = false;
    int32_t clipLeft = 0, clipTop = 0, clipWidth = 0, clipHeight = 0, viewWidth = 0, viewHeight = 0;
    uint32_t callbackUser = 0;
};

LoadSetup setupOf(testkit::LoadCall& call);
// The setup's fields in a case (the fixture stored as a blob), and back
// (the fixture's path then being the blob's file). Keys start with the
// prefix, so that a case can hold two setups.
void putLoadSetup(ReferenceCase& c, Corpus& corpus, const LoadSetup& setup,
                  const std::string& prefix = "");
LoadSetup loadSetupFrom(const ReferenceCase& c, const Corpus& corpus,
                        const std::string& prefix = "");
std::unique_ptr<testkit::LoadCall> makeLoadCall(const LoadSetup& setup);

void putLoadExpectation(ReferenceCase& c, Corpus& corpus, const LoadExpectation& expected);

// Whether the page of the setup under the prefix needs the JBIG sibling
// and this build has none. The module must then refuse it
// (FLT_ERR_NO_JBIG_CODEC, nothing delivered), as it refuses a page of any
// missing sibling, and nothing else of the case applies.
bool needsMissingJbigSibling(const ReferenceCase& c, const std::string& prefix = "");
void expectMissingJbigRefusal(Status status, const testkit::RowCollector& rows);

// The rows delivered, compared with the expected ones; "" when they agree,
// else where they first differ.
std::string rowDifference(const Bytes& got, const Bytes& expected, const Bytes& mask,
                          size_t rowBytes, int32_t firstRow);
// What breaks the contract in a load's deliveries, "" when nothing.
std::string contractProblems(const testkit::RowCollector& rows, Contract contract, Status status);

void checkLoadCase(const ReferenceCase& c, const CheckContext& context);
void checkTwinCase(const ReferenceCase& c, const CheckContext& context);

}  // namespace reference
