/*
 * Finds the function that checks a kind of case by its recorded name, and builds the name of the
 * file that keeps a case's saved page.
 */
#include "reference/checks.h"

#include <cstdio>

#include "reference/edit_case.h"
#include "reference/encode_case.h"
#include "reference/info_case.h"
#include "reference/load_case.h"
#include "reference/meta_case.h"
#include "reference/save_case.h"
#include "reference/sweep_case.h"

namespace reference {

namespace {

struct CheckRow {
    const char* kind;
    Checker check;
};

const CheckRow kChecks[] = {
    {"load", &checkLoadCase},
    {"twins", &checkTwinCase},
    {"info", &checkInfoCase},
    {"loadSweep", &checkLoadSweepCase},
    {"infoSweep", &checkInfoSweepCase},
    {"encode", &checkEncodeCase},
    {"save", &checkSaveCase},
    {"saveSweep", &checkSaveSweepCase},
    {"comment", &checkCommentCase},
    {"tag", &checkTagCase},
    {"edit", &checkEditCase},
};

}  // namespace

Checker checkerFor(const std::string& kind) {
    // Names must match exactly; the first row that fits is taken.
    for (const CheckRow& row : kChecks)
        if (kind == row.kind) return row.check;
    return nullptr;
}

std::filesystem::path savedPagePath(const std::filesystem::path& folder, size_t caseNumber) {
    char name[32];
    // Zero padding to six digits makes files sort by name in corpus order: case 42 becomes
    // case-000042.tif.
    std::snprintf(name, sizeof name, "case-%06zu.tif", caseNumber);
    return folder / name;
}

}  // namespace reference
