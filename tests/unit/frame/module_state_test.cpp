#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "frame/module_state.h"
#include "frame/sibling_loading.h"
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

// The test program attached the module once already. Further attaches and
// detaches keep the slot, and with it every thread's context, until the
// count returns to 0; obtaining a context never makes a slot.
TEST(ModuleState, TheSlotLivesFromTheFirstAttachToTheLastDetach) {
    ThreadContext* mine = obtainThreadContext();
    ASSERT_NE(mine, nullptr);
    KernelCounters before, after;
    kernelGetCounters(&before);
    ASSERT_TRUE(moduleProcessAttach());
    EXPECT_EQ(obtainThreadContext(), mine);
    moduleProcessDetach();
    EXPECT_EQ(obtainThreadContext(), mine);
    kernelGetCounters(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);

    const SiblingModule loaded = privateSibling();
    moduleProcessDetach();
    EXPECT_EQ(obtainThreadContext(), nullptr);
    EXPECT_EQ(privateSibling().handle, nullptr);
    kernelGetCounters(&after);
    // The last detach released the detaching thread's context; no block is
    // made for the missing slot.
    EXPECT_EQ(after.liveBlocks, before.liveBlocks - 1);

    ASSERT_TRUE(moduleProcessAttach());
    EXPECT_NE(obtainThreadContext(), nullptr);
    EXPECT_EQ(privateSibling().handle != nullptr, loaded.handle != nullptr);
}

// Sibling names take the place of the module's file-name part, in a root
// directory and on a drive too, and only where the full name fits the
// module-name buffer.
TEST(ModuleState, SiblingNamesReplaceTheModulesFileName) {
    const struct {
        std::string module;
        std::string sibling;  // empty: does not fit
    } cases[] = {
        {"C:\\filters\\QXTIF27R.DLL", "C:\\filters\\QXJBG27R.DLL"},
        {"C:\\QXTIF27R.DLL", "C:\\QXJBG27R.DLL"},
        {"C:QXTIF27R.DLL", "C:QXJBG27R.DLL"},
        {"/QXTIF27R.DLL", "/QXJBG27R.DLL"},
        {"/usr/lib/filters/QXTIF27R.DLL", "/usr/lib/filters/QXJBG27R.DLL"},
        {"Z:\\a/b\\QXTIF27R.DLL", "Z:\\a/b\\QXJBG27R.DLL"},
        {"QXTIF27R.DLL", "QXJBG27R.DLL"},
        // The longest directory that leaves room for the name and its end.
        {std::string(498, 'd') + "/X", std::string(498, 'd') + "/QXJBG27R.DLL"},
        {std::string(499, 'd') + "/X", ""},
    };
    for (const auto& c : cases) {
        char name[kModuleNameBufferSize] = {};
        ASSERT_LT(c.module.size(), sizeof name);
        c.module.copy(name, c.module.size());
        const uint32_t start = fileNameStart(name, uint32_t(c.module.size()));
        const bool fits = putFileName(name, start, "QXJBG27R", ".DLL");
        EXPECT_EQ(fits, !c.sibling.empty()) << c.module;
        EXPECT_EQ(std::string(name), fits ? c.sibling : c.module) << c.module;
    }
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
