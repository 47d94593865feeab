// The fault sweep itself: it fails each call of a kind once, stops when the
// calls run out, and reports what a failure path leaves behind.
#include "support/fault_sweep.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "qxtif/host_kernel.h"
#include "support/host_rig.h"

namespace testkit {
namespace {

// Three blocks, each released on every path.
Status threeBlocks() {
    void* a = hostAlloc(16);
    if (!a) return FLT_ERR_NOMEM;
    void* b = hostAlloc(16);
    void* c = b ? hostAlloc(16) : nullptr;
    const Status status = c ? FLT_OK : FLT_ERR_NOMEM;
    hostFree(c);
    hostFree(b);
    hostFree(a);
    return status;
}

// What the faulty scenarios forget, released by the test once the sweep
// has seen it.
void* forgottenBlock = nullptr;
int32_t forgottenHandle = -1;

// Forgets its first block when the second cannot be had.
Status leaksOnSecondAllocation() {
    void* a = hostAlloc(16);
    if (!a) return FLT_ERR_NOMEM;
    void* b = hostAlloc(16);
    if (!b) {
        forgottenBlock = a;
        return FLT_ERR_NOMEM;
    }
    hostFree(b);
    hostFree(a);
    return FLT_OK;
}

// Reports a failed allocation as a read failure.
Status wrongStatusOnFailure() {
    void* a = hostAlloc(16);
    if (!a) return FLT_ERR_READ;
    hostFree(a);
    return FLT_OK;
}

TEST(FaultSweep, FailsEachCallOnceUntilTheCallsRunOut) {
    const SweepResult r = faultSweep(KERNEL_FAULT_ALLOC, threeBlocks, {FLT_OK, FLT_ERR_NOMEM});
    EXPECT_EQ(r.statuses, (std::vector<Status>{FLT_ERR_NOMEM, FLT_ERR_NOMEM, FLT_ERR_NOMEM}));
    EXPECT_EQ(r.cleanStatus, FLT_OK);
    // A kind the scenario never uses: one clean run, nothing failed.
    EXPECT_EQ(faultSweep(KERNEL_FAULT_SEEK, threeBlocks, {FLT_OK}).faults(), 0u);
}

TEST(FaultSweep, ReportsLeaksAndStatusesOutsideTheAllowedSet) {
    EXPECT_NONFATAL_FAILURE(
        faultSweep(KERNEL_FAULT_ALLOC, leaksOnSecondAllocation, {FLT_OK, FLT_ERR_NOMEM}, "leaky"),
        "leaky: fault alloc #2: status FLT_ERR_NOMEM (-1); 1 block(s) left live");
    hostFree(forgottenBlock);
    EXPECT_NONFATAL_FAILURE(
        faultSweep(KERNEL_FAULT_ALLOC, wrongStatusOnFailure, {FLT_OK, FLT_ERR_NOMEM}),
        "fault alloc #1: status FLT_ERR_READ (-7); status not allowed");

    // A handle left open on a failed read.
    TempFile file(std::vector<uint8_t>(64, 7));
    auto readsFile = [&file] {
        const int32_t h = hostOpen(file.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
        if (h < 0) return FLT_ERR_OPEN;
        uint8_t buffer[64];
        if (hostRead(h, buffer, sizeof buffer) != sizeof buffer) {
            forgottenHandle = h;
            return FLT_ERR_READ;
        }
        hostClose(h);
        return FLT_OK;
    };
    EXPECT_NONFATAL_FAILURE(faultSweep(KERNEL_FAULT_READ, readsFile, {FLT_OK, FLT_ERR_READ}),
                            "1 handle(s) left open");
    hostClose(forgottenHandle);
    EXPECT_EQ(runWithoutFaults(readsFile, {FLT_OK}), FLT_OK);
}

}  // namespace
}  // namespace testkit
