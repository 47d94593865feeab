// The main of the test executables. They link the module's code directly,
// so they attach it themselves, as the operating system attaches the
// shared library: the thread-context slot, the first context and the
// siblings found beside the executable.
#include <gtest/gtest.h>

#include "frame/module_state.h"
#include "kernel/kernel_diagnostics.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Every delivery of rows is checked against the block that holds them.
    kernelTrackBlocks(1);
    if (!moduleProcessAttach()) return 2;
    const int result = RUN_ALL_TESTS();
    moduleProcessDetach();
    return result;
}
