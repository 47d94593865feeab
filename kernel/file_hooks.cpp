// The host file operations: each one calls the calling thread's current
// hook with the current hook context. A thread starts with the kernel's own
// operations (and a null context); hostSwapFileHooks exchanges hooks with
// the caller's slots, so that a second call with the same slots restores.
#include "qxtif/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "kernel/kernel_export.h"
#include "kernel/real_files.h"

namespace {

struct FileHooks {
    HostOpenHook open;
    HostReadHook read;
    HostWriteHook write;
    HostSeekHook seek;
    HostCloseHook close;
    void* context;
};

thread_local FileHooks current = {kernel::realOpen, kernel::realRead, kernel::realWrite,
                                  kernel::realSeek, kernel::realClose, nullptr};

// A slot that holds no hook leaves the current hook in place (and the slot
// null), so that installing and restoring stay symmetric.
template <typename Hook>
void swapHook(Hook* slot, Hook& hook) {
    if (!slot || !*slot) return;
    Hook previous = hook;
    hook = *slot;
    *slot = previous;
}

}  // namespace

KERNEL_EXPORT int32_t FLT_STDCALL hostOpen(const char* name, uint32_t flags, uint32_t mode) {
    return current.open(name, flags, mode, current.context);
}

KERNEL_EXPORT int32_t FLT_STDCALL hostClose(int32_t handle) {
    return current.close(handle, current.context);
}

KERNEL_EXPORT uint32_t FLT_STDCALL hostRead(int32_t handle, void* buffer, uint32_t n) {
    return current.read(handle, buffer, n, current.context);
}

KERNEL_EXPORT int32_t FLT_STDCALL hostSeek(int32_t handle, int32_t offset, int32_t origin) {
    return current.seek(handle, offset, origin, current.context);
}

KERNEL_EXPORT uint32_t FLT_STDCALL hostWrite(int32_t handle, const void* buffer, uint32_t n) {
    return current.write(handle, buffer, n, current.context);
}

KERNEL_EXPORT void FLT_STDCALL hostSwapFileHooks(HostOpenHook* open, HostReadHook* read,
                                                 HostWriteHook* write, HostSeekHook* seek,
                                                 HostCloseHook* close, void** context) {
    swapHook(open, current.open);
    swapHook(read, current.read);
    swapHook(write, current.write);
    swapHook(seek, current.seek);
    swapHook(close, current.close);
    // The context is exchanged even when null: a null context is a valid one.
    if (context) {
        void* previous = current.context;
        current.context = *context;
        *context = previous;
    }
}

KERNEL_EXPORT int32_t FLT_STDCALL kernelFileHooksAreOwn() {
    return current.open == kernel::realOpen && current.read == kernel::realRead &&
           current.write == kernel::realWrite && current.seek == kernel::realSeek &&
           current.close == kernel::realClose && current.context == nullptr;
}
