// The file helpers of the sibling modules, in their yes-or-no form over the
// module's own (host/file_io.h): a read that must deliver every byte, a
// seek that must land where it was asked.
#pragma once

#include <cstdint>

#include "host/file_io.h"

// Reads exactly n bytes at the file's position; false on a short read.
[[nodiscard]] inline bool readExact(int32_t handle, void* buffer, uint32_t n) {
    return readSome(handle, buffer, n) == n;
}

// Seeks to an absolute position; false when the host lands elsewhere.
[[nodiscard]] inline bool seekTo(int32_t handle, uint32_t position) {
    return seekFile(handle, position) == FLT_OK;
}

// The file's size (the position is left at its end); -1 when the seek fails.
[[nodiscard]] inline int32_t fileSizeOf(int32_t handle) {
    uint32_t size = 0;
    return measureFile(handle, size) == FLT_OK ? static_cast<int32_t>(size) : -1;
}
