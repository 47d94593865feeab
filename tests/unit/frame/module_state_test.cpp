#include <gtest/gtest.h>

#include <thread>

#include "frame/module_state.h"
#include "frame/thread_context.h"
#include "kernel/kernel_diagnostics.h"

namespace {

TEST(ModuleState, EachThreadGetsAContextOfItsOwn) {
    ThreadContext* mine = obtainThreadContext();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(obtainThreadContext(), mine);

    KernelCounters before, after;
    kernelGetCounters(&before);
    ThreadContext* theirs = nullptr;
    std::thread([&] {
        // A thread the module never saw attach gets its context on first use.
        theirs = obtainThreadContext();
        EXPECT_EQ(obtainThreadContext(), theirs);
        theirs->fileHandle = 77;
    }).join();
    kernelGetCounters(&after);
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
#if !defined(_WIN32)
    // Thread exit released it (on Windows the DLL's thread detach does).
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
#endif
}

TEST(ModuleState, NoContextWithoutMemoryInsteadOfASharedOne) {
    ThreadContext* result = reinterpret_cast<ThreadContext*>(1);
    std::thread([&] {
        kernelPlanFault(KERNEL_FAULT_ALLOC, 1);
        result = obtainThreadContext();
        kernelPlanFault(KERNEL_FAULT_NONE, 0);
    }).join();
    EXPECT_EQ(result, nullptr);
}

TEST(ModuleState, SiblingsBesideTheModuleAreLoaded) {
    // The test program stands where the module would: QXPRV27R is built
    // beside it, QXJBG27R only where jbigkit is available.
    const SiblingModule& priv = privateSibling();
    ASSERT_NE(priv.handle, nullptr);
    EXPECT_NE(priv.info, nullptr);
    EXPECT_NE(priv.load, nullptr);
    const SiblingModule& jbig = jbigSibling();
    if (!jbig.handle) {
        EXPECT_EQ(jbig.info, nullptr);
        EXPECT_EQ(jbig.load, nullptr);
        EXPECT_EQ(jbig.save, nullptr);
    }
}

}  // namespace
