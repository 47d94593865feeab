// Small helpers over the host's file operations that state the checks the
// callers make again and again: a read that must deliver every byte, a seek
// that must land where it was asked.
#pragma once

#include <cstdint>

#include "host/host_kernel.h"

// Reads exactly n bytes; false on a short read.
inline bool readExact(int32_t handle, void* buffer, uint32_t n) {
    return hostRead(handle, buffer, n) == n;
}

// Seeks to an absolute position; false when the host lands elsewhere or the
// position lies beyond what a signed 32-bit offset can address.
inline bool seekTo(int32_t handle, uint32_t position) {
    if (position > 0x7FFFFFFFu) return false;
    return hostSeek(handle, static_cast<int32_t>(position), HOST_SEEK_SET) ==
           static_cast<int32_t>(position);
}

// The file's size, found by seeking to its end (the position is left
// there); -1 when the seek fails.
inline int32_t fileSizeOf(int32_t handle) { return hostSeek(handle, 0, HOST_SEEK_END); }
