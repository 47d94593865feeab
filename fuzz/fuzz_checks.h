// Checks every fuzz run makes: the module's code is attached once, and a
// run leaves no host block or bitmap behind.
#pragma once

#include <cstdlib>

#include "frame/module_state.h"
#include "kernel/kernel_diagnostics.h"

class FuzzLeakCheck {
public:
    FuzzLeakCheck() {
        static const bool attached = moduleProcessAttach();
        if (!attached) std::abort();
        kernelGetCounters(&before_);
    }
    ~FuzzLeakCheck() {
        KernelCounters after;
        kernelGetCounters(&after);
        if (after.liveBlocks != before_.liveBlocks || after.liveBitmaps != before_.liveBitmaps ||
            after.openHandles != before_.openHandles)
            std::abort();
    }

private:
    KernelCounters before_;
};
