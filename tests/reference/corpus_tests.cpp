/*
 * Turns recorded tests into gtest tests that run a given function over their cases. The corpus is
 * read at registration, and the parsed tests then stay in static storage because the registered
 * factories hold pointers into them. A corpus that cannot be read becomes one failing test, so the
 * run cannot pass by having nothing to do.
 */
#include "reference/corpus_tests.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/leak_checked_test.h"

namespace reference {

namespace {

struct Selected {
    const ReferenceCase* c;
    size_t number;
};

class CorpusTest : public testkit::LeakCheckedTest {
public:
    CorpusTest(std::vector<Selected> cases, CaseRunner run) : cases_(std::move(cases)), run_(std::move(run)) {}

    void TestBody() override {
        for (size_t i = 0; i < cases_.size(); ++i) {
            const ReferenceCase& c = *cases_[i].c;
            SCOPED_TRACE("case " + std::to_string(i + 1) + " of " + std::to_string(cases_.size()) +
                         " (" + c.kind() + (c.has("label") ? " of " + c.text("label") : "") + ")");
            // The trace counts from 1 among the selected cases, while the runner gets the place in
            // the whole corpus.
            run_(c, cases_[i].number);
        }
    }

private:
    std::vector<Selected> cases_;
    CaseRunner run_;
};

class UnreadableCorpus : public ::testing::Test {
public:
    explicit UnreadableCorpus(std::string why) : why_(std::move(why)) {}
    void TestBody() override { FAIL() << why_; }

private:
    std::string why_;
};

}  // namespace

size_t registerCorpusTests(const Corpus& corpus, const CaseFilter& wanted, const CaseRunner& run) {
    // The tests refer to the recorded cases for the whole run.
    static std::vector<std::unique_ptr<std::vector<RecordedTest>>> kept;
    auto tests = std::make_unique<std::vector<RecordedTest>>();
    std::string error;
    if (!corpus.read(*tests, &error)) {
        ::testing::RegisterTest("ReferenceCorpus", "IsComplete", nullptr, nullptr, __FILE__, __LINE__,
                                [error]() -> ::testing::Test* { return new UnreadableCorpus(error); });
        return 1;
    }
    size_t registered = 0, number = 0;
    for (const RecordedTest& test : *tests) {
        std::vector<Selected> cases;
        for (const ReferenceCase& c : test.cases) {
            if (wanted(c)) cases.push_back({&c, number});
            // Refused cases are counted too, so a case's number does not depend on the filter:
            // with the first of three refused, the others are still 1 and 2.
            ++number;
        }
        if (cases.empty()) continue;
        ::testing::RegisterTest(test.suite.c_str(), test.name.c_str(), nullptr, nullptr, __FILE__,
                                __LINE__, [cases, run]() -> ::testing::Test* {
                                    return new CorpusTest(cases, run);
                                });
        ++registered;
    }
    // Moving the unique_ptr leaves the vector where it is, so the pointers taken above stay valid.
    kept.push_back(std::move(tests));
    return registered;
}

}  // namespace reference
