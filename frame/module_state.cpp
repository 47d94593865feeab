#include "frame/module_state.h"

#include "frame/platform.h"
#include "frame/sibling_loading.h"
#include "frame/thread_context.h"
#include "host/host_kernel.h"

namespace {

struct ModuleState {
    int32_t attachCount = 0;
    uint32_t contextSlot = platform::kNoSlot;
    SiblingModule jbig = {};
    SiblingModule privateCodec = {};
};

ModuleState gState;

void releaseContext(void* context) {
    if (context) hostFree(context);
}

// A new context in the calling thread's slot; false when it cannot be had.
bool giveThreadAContext(uint32_t slot) {
    void* context = hostAllocEx(sizeof(ThreadContext), HOST_ALLOC_ZERO);
    if (context && platform::tlsSet(slot, context)) return true;
    releaseContext(context);
    return false;
}

}  // namespace

const SiblingModule& jbigSibling() { return gState.jbig; }
const SiblingModule& privateSibling() { return gState.privateCodec; }

bool moduleProcessAttach() {
    const bool first = gState.attachCount == 0;
    if (first) {
        uint32_t slot;
        if (!platform::tlsAllocate(slot, releaseContext)) return false;
        gState.contextSlot = slot;
    }
    // A thread attaching again keeps the context it has.
    if (!platform::tlsGet(gState.contextSlot) && !giveThreadAContext(gState.contextSlot)) {
        if (first) {
            platform::tlsFree(gState.contextSlot);
            gState.contextSlot = platform::kNoSlot;
        }
        return false;
    }
    ++gState.attachCount;
    if (first) loadSiblings(gState.jbig, gState.privateCodec);
    return true;
}

void moduleProcessDetach(bool processEnding) {
    // A refused attach is followed by a detach that has nothing to undo.
    if (gState.attachCount <= 0 || --gState.attachCount > 0) return;
    freeSibling(gState.jbig);
    freeSibling(gState.privateCodec);
    // The slot goes, and with it the way to the detaching thread's context:
    // released here, so that a host loading and unloading the module leaks
    // nothing. A process that is ending may have stopped threads inside the
    // host's allocator, so its memory is left to the system.
    if (!processEnding) releaseContext(platform::tlsGet(gState.contextSlot));
    platform::tlsFree(gState.contextSlot);
    gState.contextSlot = platform::kNoSlot;
}

void moduleThreadDetach() {
    if (gState.contextSlot == platform::kNoSlot) return;
    releaseContext(platform::tlsGet(gState.contextSlot));
    platform::tlsSet(gState.contextSlot, nullptr);
}

ThreadContext* obtainThreadContext() {
    const uint32_t slot = gState.contextSlot;
    if (slot == platform::kNoSlot) return nullptr;
    if (!platform::tlsGet(slot) && !giveThreadAContext(slot)) return nullptr;
    return static_cast<ThreadContext*>(platform::tlsGet(slot));
}
