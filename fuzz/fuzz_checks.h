// Checks every fuzz run makes: the module's code is attached once, and a
// run leaves no host block or bitmap behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frame/module_state.h"
#include "host/host_kernel.h"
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

// A row callback of loading that checks every delivery against the bitmap
// it names and touches every delivered byte, so that the sanitizers see
// reads past a buffer or of memory never written; the rows go into the
// bitmap.
inline int32_t FLT_STDCALL checkDeliveredRows(void*, HostBitmap* bitmap, const uint8_t* rows,
                                              uint32_t, int32_t firstRow, int32_t rowCount,
                                              uint32_t) {
    if (!bitmap || !rows || firstRow < 0 || rowCount < 1 ||
        int64_t(firstRow) + rowCount > bitmap->height)
        std::abort();
    uint32_t sum = 0;
    const size_t bytes = size_t(bitmap->bytesPerLine) * size_t(rowCount);
    for (size_t i = 0; i < bytes; ++i) sum += rows[i];
    if (hostPutRows(bitmap, rows, firstRow, uint32_t(bytes)) < 1 && sum == 0xFFFFFFFFu) std::abort();
    return 1;
}
