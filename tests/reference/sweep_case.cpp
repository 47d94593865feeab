/*
 * Records a fault sweep's expectation and native statuses in a corpus case, and later replays the
 * sweep and compares. putSweep writes the keys that sweepAndCheck and the load check read back, so
 * both sides must change together. The load and info checks rebuild their call from the case and
 * pass sweepAndCheck a scenario that resets the call and runs the module once.
 */
#include "reference/sweep_case.h"

#include <gtest/gtest.h>

#include "reference/info_case.h"

namespace reference {

using testkit::SweepResult;

namespace {

std::vector<int64_t> numbers(const std::vector<Status>& statuses) {
    return std::vector<int64_t>(statuses.begin(), statuses.end());
}

// The key carries the kind's name, not its number, so a changed faultKindName no longer finds the
// lists already recorded.
std::string kindKey(const char* what, KernelFaultKind kind) {
    return std::string(what) + "." + testkit::faultKindName(kind);
}

}  // namespace

void sweepAndCheck(const ReferenceCase& c, const testkit::Scenario& scenario) {
    std::vector<Status> allowed;
    for (int64_t s : c.list("allowed")) allowed.push_back(Status(s));
    // Kinds, statuses and contracts are stored as plain numbers; renumbering their enums would
    // change what a recorded case means.
    for (int64_t k : c.list("kinds")) {
        const KernelFaultKind kind = KernelFaultKind(k);
        SCOPED_TRACE(std::string("faults of ") + testkit::faultKindName(kind));
        const SweepResult sweep = testkit::faultSweep(kind, scenario, allowed);
        for (int64_t must : c.list("mustFire")) {
            if (must == k) {
                EXPECT_GT(sweep.faults(), 0u) << "no fault fired";
            }
        }
        if (c.number("cleanRunSucceeds")) {
            EXPECT_EQ(sweep.cleanStatus, FLT_OK);
        }
        // FLT_OK, also the default for an absent key, means that nothing is expected of the first
        // open.
        const Status firstOpen = Status(c.number("firstOpenFailure", FLT_OK));
        if (kind == KERNEL_FAULT_OPEN && firstOpen != FLT_OK && sweep.faults() > 0) {
            EXPECT_EQ(sweep.statuses[0], firstOpen);
        }
        // Whole lists are compared, so a run more or less fails as well as a different status.
        EXPECT_EQ(numbers(sweep.statuses), c.list(kindKey("statuses", kind)))
            << "the statuses at each fault differ from the native module's";
    }
}

void putSweep(ReferenceCase& c, const SweepExpectation& e, const std::vector<SweepResult>& native) {
    c.setList("allowed", numbers(e.allowed));
    c.setList("kinds", std::vector<int64_t>(e.kinds.begin(), e.kinds.end()));
    c.setList("mustFire", std::vector<int64_t>(e.mustFire.begin(), e.mustFire.end()));
    // Optional keys are written only when they differ from the default that the reader assumes.
    if (e.cleanRunSucceeds) c.set("cleanRunSucceeds", 1);
    if (e.contract != Contract::Unchecked) c.set("contract", int64_t(e.contract));
    if (e.firstOpenFailure != FLT_OK) c.set("firstOpenFailure", e.firstOpenFailure);
    if (e.resetColorCount) c.set("resetColorCount", 1);
    for (const SweepResult& sweep : native)
        c.setList(kindKey("statuses", sweep.kind), numbers(sweep.statuses));
}

void checkLoadSweepCase(const ReferenceCase& c, const CheckContext& context) {
    const LoadSetup setup = loadSetupFrom(c, context.corpus);
    std::unique_ptr<testkit::LoadCall> call = makeLoadCall(setup);
    ASSERT_TRUE(call->ready());
    const bool resetColorCount = c.number("resetColorCount") != 0;
    // Here the refusal of a single load is the whole check, and no fault is swept.
    if (needsMissingJbigSibling(c))
        return expectMissingJbigRefusal(context.module.load(call->request()), call->rows());
    const Contract contract = c.has("contract") ? Contract(c.number("contract")) : Contract::Unchecked;
    std::string firstProblem;
    sweepAndCheck(c, [&] {
        call->reset();
        if (resetColorCount) call->bitmap().colorCount = setup.colorCount;
        const Status status = context.module.load(call->request());
        const std::string problems = contractProblems(call->rows(), contract, status);
        // Keeps the earliest problem: once set, later runs cannot overwrite it, and it is reported
        // once after the sweep.
        if (firstProblem.empty()) firstProblem = problems;
        return status;
    });
    EXPECT_EQ(firstProblem, "");
}

void checkInfoSweepCase(const ReferenceCase& c, const CheckContext& context) {
    std::unique_ptr<testkit::InfoCall> call = makeInfoCall(infoSetupFrom(c, context.corpus));
    ASSERT_TRUE(call->opened());
    sweepAndCheck(c, [&] {
        call->reset();
        return context.module.info(call->request());
    });
}

}  // namespace reference
