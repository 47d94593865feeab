// A test fixture that holds the kernel's counters up against the test: at
// its end no host block or file handle is live beyond those live when it
// armed the check, and no fault plan is left in force. Fixtures derived
// from it arm the check at the end of their own SetUp (a test skipped
// before that is not checked).
#pragma once

#include <gtest/gtest.h>

#include "kernel/kernel_diagnostics.h"

namespace testkit {

class LeakCheckedTest : public ::testing::Test {
protected:
    void SetUp() override { armLeakCheck(); }
    void TearDown() override {
        kernelPlanFault(KERNEL_FAULT_NONE, 0);
        if (!armed_) return;
        KernelCounters after{};
        kernelGetCounters(&after);
        EXPECT_EQ(after.liveBlocks, before_.liveBlocks) << "blocks left allocated";
        EXPECT_EQ(after.openHandles, before_.openHandles) << "files left open";
    }
    // Counts from now: what is live now is not the test's.
    void armLeakCheck() {
        kernelGetCounters(&before_);
        armed_ = true;
    }

private:
    KernelCounters before_{};
    bool armed_ = false;
};

}  // namespace testkit
