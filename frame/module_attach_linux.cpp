// The shared library's load and unload: process attach and detach. A
// refused attach leaves the module without a context slot, so every entry
// point that needs a context fails with FLT_ERR_NOMEM. Thread exit frees
// the thread's context through the slot's destructor.
#include "frame/module_state.h"

namespace {

bool gAttached = false;

__attribute__((constructor)) void onModuleLoad() { gAttached = moduleProcessAttach(); }

__attribute__((destructor)) void onModuleUnload() {
    if (gAttached) moduleProcessDetach();
}

}  // namespace
