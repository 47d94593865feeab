/*
 * Runs a scenario repeatedly with one planned kernel failure per run and checks what each run
 * leaves behind. faultSweep plans the fault, runChecked compares the kernel's counters around the
 * scenario, and the sweep ends at the first run whose fault did not fire. The fault plan is state
 * held by the kernel, so it is cleared before a run's output is collected; a fault still pending
 * could otherwise hit the collector's own calls.
 */
#include "support/fault_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/host_rig.h"

namespace testkit {

namespace {

// Runs the scenario once under the current fault plan and checks what it
// left behind. Returns the status.
Status runChecked(const Scenario& scenario, const std::vector<Status>& allowed,
                  const std::string& what) {
    // The counters are compared as differences, so what the caller already held is not taken for a
    // leak. Only growth counts: a scenario that ends with fewer live blocks than it began with
    // passes.
    KernelCounters before{};
    kernelGetCounters(&before);
    const Status status = scenario();
    KernelCounters after{};
    kernelGetCounters(&after);

    std::ostringstream trouble;
    if (after.liveBlocks > before.liveBlocks)
        trouble << "; " << (after.liveBlocks - before.liveBlocks) << " block(s) left live";
    if (after.openHandles > before.openHandles)
        trouble << "; " << (after.openHandles - before.openHandles) << " handle(s) left open";
    if (after.liveBitmaps > before.liveBitmaps)
        trouble << "; " << (after.liveBitmaps - before.liveBitmaps) << " bitmap(s) left live";
    if (std::find(allowed.begin(), allowed.end(), status) == allowed.end())
        trouble << "; status not allowed";
    // FLT_NOT_RECOGNISED and the values above it count as no error here. Going on after a failed
    // seek is tolerated when the run ends in a status below that.
    if (after.ioAfterFailedSeek > before.ioAfterFailedSeek && status >= FLT_NOT_RECOGNISED)
        trouble << "; " << (after.ioAfterFailedSeek - before.ioAfterFailedSeek)
                << " read(s) or write(s) after a failed seek, and no error";
    if (!trouble.str().empty())
        ADD_FAILURE() << what << ": status " << describeStatus(status) << trouble.str();
    return status;
}

std::string prefix(const std::string& label) {
    return label.empty() ? "" : label + ": ";
}

}  // namespace

const char* faultKindName(KernelFaultKind kind) {
    switch (kind) {
    case KERNEL_FAULT_NONE: return "none";
    case KERNEL_FAULT_ALLOC: return "alloc";
    case KERNEL_FAULT_OPEN: return "open";
    case KERNEL_FAULT_READ: return "read";
    case KERNEL_FAULT_WRITE: return "write";
    case KERNEL_FAULT_SEEK: return "seek";
    }
    return "?";
}

Status runWithoutFaults(const Scenario& scenario, const std::vector<Status>& allowed,
                        const std::string& label) {
    kernelPlanFault(KERNEL_FAULT_NONE, 0);
    return runChecked(scenario, allowed, prefix(label) + "run without faults");
}

SweepResult faultSweep(KernelFaultKind kind, const Scenario& scenario,
                       const std::vector<Status>& allowed, const std::string& label,
                       uint32_t maxRuns, const Output& output) {
    SweepResult result;
    result.kind = kind;
    std::string clean;
    if (output) {
        runWithoutFaults(scenario, allowed, label);
        clean = output();
    }
    // A scenario with three calls of the kind takes four runs: 1 to 3 fire and fill statuses, the
    // fourth does not fire, sets cleanStatus and ends the loop.
    for (uint32_t n = 1;; ++n) {
        if (n > maxRuns) {
            ADD_FAILURE() << prefix(label) << "fault " << faultKindName(kind)
                          << ": the planned call still came after " << maxRuns << " runs";
            break;
        }
        kernelPlanFault(kind, n);
        const std::string what =
            prefix(label) + "fault " + faultKindName(kind) + " #" + std::to_string(n);
        const Status status = runChecked(scenario, allowed, what);
        const bool fired = kernelFaultFired() != 0;
        kernelPlanFault(KERNEL_FAULT_NONE, 0);
        // A run that reports an error may leave partial output, so only FLT_OK is compared. The
        // last run, whose fault did not fire, is compared too.
        if (output && status == FLT_OK) {
            const std::string got = output();
            if (got != clean)
                ADD_FAILURE() << what << ": FLT_OK with output other than the clean run's ("
                              << got.size() << " bytes against " << clean.size()
                              << ", first difference at byte "
                              << std::mismatch(got.begin(), got.end(), clean.begin(), clean.end()).first -
                                     got.begin()
                              << ")";
        }
        if (!fired) {
            result.cleanStatus = status;
            break;
        }
        result.statuses.push_back(status);
    }
    return result;
}

std::vector<SweepResult> faultSweepAll(const Scenario& scenario, const std::vector<Status>& allowed,
                                       const std::string& label,
                                       std::initializer_list<KernelFaultKind> kinds,
                                       const Output& output) {
    std::vector<SweepResult> results;
    // The bound repeats faultSweep's default, since output comes after it in the parameter list.
    for (KernelFaultKind kind : kinds)
        results.push_back(faultSweep(kind, scenario, allowed, label, 100000, output));
    return results;
}

}  // namespace testkit
