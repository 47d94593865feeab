// reference_tests: the reference corpus that the native build recorded,
// checked against the module as a host loads it, on the platform this
// program runs on (under Wine: the 32-bit Windows DLL, with libtiff's
// answers computed on Linux). Beside the corpus's tests, the tests of this
// folder (every entry point called by ordinal).
//
//   reference_tests CORPUS_FOLDER [SAVED_FOLDER] [gtest options]
//
// Pages that cases save go to SAVED_FOLDER (emptied first), for the native
// readback (saved_readback) to decode with libtiff.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frame/module_state.h"
#include "reference/checks.h"
#include "reference/corpus_tests.h"
#include "reference/module_entries.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER [SAVED_FOLDER]\n", argv[0]);
        return 2;
    }
    // The linked code (the encoders the savers run) is attached as the
    // system attaches the module.
    if (!moduleProcessAttach()) return 2;

    // The module is loaded as a host loads it, before any test counts the
    // kernel's blocks: what its attach allocates is not a test's.
    const reference::ModuleEntries& module = reference::hostLoadedModule();
    if (!module.info || !module.load || !module.save || !module.comment || !module.getTag ||
        !module.setTag || !module.setComment || !module.deletePage) {
        std::fprintf(stderr, "the module's entry points are not found beside %s\n", argv[0]);
        return 2;
    }
    static const reference::Corpus corpus(argv[1]);
    static const fs::path saved = argc > 2 ? fs::path(argv[2]) : fs::path();
    if (!saved.empty()) {
        std::error_code ec;
        fs::remove_all(saved, ec);
        fs::create_directories(saved, ec);
    }
    reference::registerCorpusTests(
        corpus, [](const reference::ReferenceCase&) { return true; },
        [](const reference::ReferenceCase& c, size_t number) {
            const reference::Checker check = reference::checkerFor(c.kind());
            if (!check) {
                ADD_FAILURE() << "no check of kind " << c.kind() << " in this build";
                return;
            }
            check(c, reference::CheckContext{corpus, reference::hostLoadedModule(), saved, number});
        });
    const int result = RUN_ALL_TESTS();
    moduleProcessDetach();
    return result;
}
