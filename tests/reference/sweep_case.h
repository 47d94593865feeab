// Sweep cases: a fault sweep (tests/support/fault_sweep.h) over fltLoad or
// fltInfo on a fixture, with what every run must respect: the statuses
// allowed, the kinds of fault that must fire, the status of the clean run,
// the row contract. The statuses the native module answered at each fault
// are recorded too, and every platform must answer the same ones: a failure
// path that goes another way on another platform fails the case.
#pragma once

#include <string>
#include <vector>

#include "kernel/kernel_diagnostics.h"
#include "reference/checks.h"
#include "reference/load_case.h"
#include "support/fault_sweep.h"

namespace reference {

struct SweepExpectation {
    std::vector<Status> allowed;
    std::vector<KernelFaultKind> kinds = {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ,
                                          KERNEL_FAULT_SEEK};
    // Kinds that must fire at least once.
    std::vector<KernelFaultKind> mustFire;
    // The run in which the planned fault no longer fires ends with FLT_OK.
    bool cleanRunSucceeds = false;
    // Loads: what the deliveries of every run must respect.
    Contract contract = Contract::Unchecked;
    // When not FLT_OK: the status of the run whose first open fails.
    Status firstOpenFailure = FLT_OK;
    // Loads: each run starts from the host's colour count, not from the
    // one the run before left in the bitmap.
    bool resetColorCount = false;
};

// The sweep's expectation and the native results, in a case whose setup
// (load or info) is already in place.
void putSweep(ReferenceCase& c, const SweepExpectation& expected,
              const std::vector<testkit::SweepResult>& native);

// The sweep of the case's kinds over the scenario (tests/support/fault_sweep.h),
// held to what the case says and to the statuses the native module answered.
void sweepAndCheck(const ReferenceCase& c, const testkit::Scenario& scenario);

void checkLoadSweepCase(const ReferenceCase& c, const CheckContext& context);
void checkInfoSweepCase(const ReferenceCase& c, const CheckContext& context);

}  // namespace reference
