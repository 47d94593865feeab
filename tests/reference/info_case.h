// Info cases: fltInfo on a fixture the host opened, and the fields of the
// FileInfoRecord that libtiff's reading of the page's tags gives.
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

// A field of the record by its name (format, compressionName, width,
// height, bitsPerPixel, imageSize, viewPerspective, colorOrder, pageNumber,
// totalPages, xResolution, yResolution, infoFlags) and its value: a number,
// or the text of compressionName.
struct InfoField {
    std::string name;
    int64_t number = 0;
    std::string text;
    InfoField(std::string n, int64_t v) : name(std::move(n)), number(v) {}
    InfoField(std::string n, std::string t) : name(std::move(n)), text(std::move(t)) {}
};

struct InfoSetup {
    std::string file;
    int32_t page = 1;
    uint32_t optionFlags = 0;
    int32_t countPages = -1;  // -1: no extended-options block; else its count-pages bit
};

InfoSetup setupOf(testkit::InfoCall& call);
void putInfoSetup(ReferenceCase& c, Corpus& corpus, const InfoSetup& setup);
InfoSetup infoSetupFrom(const ReferenceCase& c, const Corpus& corpus);
std::unique_ptr<testkit::InfoCall> makeInfoCall(const InfoSetup& setup);

void putInfoExpectation(ReferenceCase& c, Status status, const std::vector<InfoField>& fields);
void checkInfoCase(const ReferenceCase& c, const CheckContext& context);

}  // namespace reference
