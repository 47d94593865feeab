// The module's only door to the host's file operations. Every call says how
// it went, in a form that cannot be dropped: a seek that does not land where
// it was asked is FLT_ERR_SEEK, a read that delivers fewer bytes than asked
// is FLT_ERR_READ, and a read hook that claims more than it was asked for is
// believed only up to what was asked. Nothing here relies on where an
// earlier call left the file: every read names its absolute position.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/host_kernel.h"
#include "host/sizes.h"

// Moves the file to an absolute position. FLT_ERR_SEEK when the host lands
// elsewhere or the position lies beyond a signed 32-bit offset.
[[nodiscard]] inline Status seekFile(int32_t handle, uint32_t position) {
    if (position > kMaxHostSize) return FLT_ERR_SEEK;
    const int32_t at = hostSeek(handle, static_cast<int32_t>(position), HOST_SEEK_SET);
    return at == static_cast<int32_t>(position) ? FLT_OK : FLT_ERR_SEEK;
}

// Reads at most n bytes at the file's position and answers how many
// arrived, never more than n.
[[nodiscard]] inline uint32_t readSome(int32_t handle, void* buffer, uint32_t n) {
    const uint32_t got = hostRead(handle, buffer, n);
    return got < n ? got : n;
}

// Reads n bytes at `position`: one seek and one read. FLT_ERR_SEEK or
// FLT_ERR_READ (fewer than n bytes) otherwise; after a failed seek nothing
// is read.
[[nodiscard]] inline Status readAt(int32_t handle, uint32_t position, void* buffer, uint32_t n) {
    const Status seek = seekFile(handle, position);
    if (seek != FLT_OK) return seek;
    return readSome(handle, buffer, n) == n ? FLT_OK : FLT_ERR_READ;
}

// The file's size, found by seeking to its end (the position is left
// there). FLT_ERR_SEEK when the host cannot say.
[[nodiscard]] inline Status measureFile(int32_t handle, uint32_t& size) {
    const int32_t end = hostSeek(handle, 0, HOST_SEEK_END);
    if (end < 0) return FLT_ERR_SEEK;
    size = static_cast<uint32_t>(end);
    return FLT_OK;
}
