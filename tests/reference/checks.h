// The one checker of the reference cases, run by the test programs of every
// platform: each kind of case has a function that replays the recorded call
// through the module as a host loads it and compares what comes out with
// what the case says. A new kind is a function and a line in the table of
// checks.cpp.
#pragma once

#include <filesystem>
#include <string>

#include "reference/corpus.h"
#include "reference/module_entries.h"

namespace reference {

struct CheckContext {
    const Corpus& corpus;
    const ModuleEntries& module;
    // Where the pages that a case saves are kept for the native readback
    // (a file named after caseNumber); empty: not kept.
    std::filesystem::path savedFolder;
    size_t caseNumber = 0;  // the case's place in the corpus, from 0
};

using Checker = void (*)(const ReferenceCase&, const CheckContext&);

// The checker of a kind; null for a kind unknown to this build.
Checker checkerFor(const std::string& kind);

// The file a case's saved page goes to.
std::filesystem::path savedPagePath(const std::filesystem::path& folder, size_t caseNumber);

}  // namespace reference
