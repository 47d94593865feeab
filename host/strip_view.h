// A view of one strip of the open TIFF file as a file of its own, installed
// as the host's file hooks while a sibling filter module runs: the sibling's
// open yields the TIFF file at the strip's first byte, its seeks are
// translated by the strip's offset, its close leaves the file open. Reads
// and writes are not redirected.
#pragma once

#include <cstdint>

#include "frame/module_state.h"
#include "qxtif/host_kernel.h"

struct StripView {
    // Before installation our hooks; after it, the host's previous ones.
    HostOpenHook openSlot;
    HostSeekHook seekSlot;
    HostCloseHook closeSlot;
    int32_t viewHandle;
    uint32_t viewBase;
    uint32_t viewLength;      // kNoViewLength: the strip runs to the file's end
    void* contextSlot;        // this view; after installation the previous context
};

constexpr uint32_t kNoViewLength = 0xFFFFFFFFu;

int32_t FLT_STDCALL stripViewOpen(const char* name, uint32_t flags, uint32_t mode, void* view);
int32_t FLT_STDCALL stripViewSeek(int32_t handle, int32_t offset, int32_t origin, void* view);
int32_t FLT_STDCALL stripViewClose(int32_t handle, void* view);

// Runs a sibling entry point with the view of the strip at `base` (of
// `length` bytes) installed, and restores the host's hooks whatever it
// answers. The sibling's answer is returned unchanged.
int32_t runWithStripView(SiblingEntry entry, void* request, int32_t handle, uint32_t base,
                         uint32_t length);
