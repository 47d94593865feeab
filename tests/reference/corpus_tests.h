// The recorded tests of a corpus registered as tests of this program: one
// test per recorded test, of the same suite and name, running a function
// over its cases in turn and leaving no host block or file behind. When the
// corpus cannot be read, one failing test says why.
#pragma once

#include <functional>

#include "reference/corpus.h"

namespace reference {

// caseNumber: the case's place in the whole corpus, from 0.
using CaseRunner = std::function<void(const ReferenceCase& c, size_t caseNumber)>;
using CaseFilter = std::function<bool(const ReferenceCase& c)>;

// Registers (before RUN_ALL_TESTS) the tests with a case that `wanted`
// takes; each runs `run` over those cases. The corpus must outlive the run.
// Answers the number of tests registered.
size_t registerCorpusTests(const Corpus& corpus, const CaseFilter& wanted, const CaseRunner& run);

}  // namespace reference
