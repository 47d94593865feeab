// Fault sweeps: a scenario (one or more entry-point calls) is run again and
// again with the kernel failing its 1st, 2nd, 3rd ... call of one kind, until
// a run makes fewer calls of that kind than the planned number. After every
// run the kernel's counters must show no block, handle or bitmap live
// beyond what was live before the run, and the status must be one the
// caller allows. Failures are reported through GoogleTest with the kind,
// the call number and the status.
//
// Build what the scenario needs that itself goes through the kernel (temp
// files, InfoCall, LoadCall) outside the scenario, so that only the entry
// point's own calls are counted and failed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/status.h"
#include "kernel/kernel_diagnostics.h"

namespace testkit {

using Scenario = std::function<Status()>;
// What a run delivered (rows, a filled record), as text to compare: every
// faulted run that answers FLT_OK must deliver exactly the clean run's.
using Output = std::function<std::string()>;

struct SweepResult {
    KernelFaultKind kind = KERNEL_FAULT_NONE;
    // statuses[n - 1]: the status of the run whose nth call of the kind failed.
    std::vector<Status> statuses;
    // The status of the last run, in which the planned fault did not fire.
    Status cleanStatus = FLT_OK;
    uint32_t faults() const { return static_cast<uint32_t>(statuses.size()); }
};

// "alloc", "open", "read", "write", "seek".
const char* faultKindName(KernelFaultKind kind);

// One run without a planned fault, with the same checks.
Status runWithoutFaults(const Scenario& scenario, const std::vector<Status>& allowed,
                        const std::string& label = "");

// The sweep over one kind. maxRuns bounds a scenario whose calls never run
// out (reported as a failure). With `output`, a run without faults comes
// first, and every faulted run that answers FLT_OK must deliver what it
// delivered. Every run that reads or writes on a handle after a failed
// seek (the kernel counts it) must answer an error.
SweepResult faultSweep(KernelFaultKind kind, const Scenario& scenario,
                       const std::vector<Status>& allowed, const std::string& label = "",
                       uint32_t maxRuns = 100000, const Output& output = nullptr);

// The sweep over each of the kinds, in turn.
std::vector<SweepResult> faultSweepAll(const Scenario& scenario, const std::vector<Status>& allowed,
                                       const std::string& label = "",
                                       std::initializer_list<KernelFaultKind> kinds = {
                                           KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ,
                                           KERNEL_FAULT_WRITE, KERNEL_FAULT_SEEK},
                                       const Output& output = nullptr);

}  // namespace testkit
