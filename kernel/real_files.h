// The kernel's own file operations: the hooks every thread starts with.
// They ignore the hook context; they count calls and meet planned faults.
#pragma once

#include <cstdint>

#include "qxtif/host_kernel.h"

namespace kernel {

int32_t FLT_STDCALL realOpen(const char* name, uint32_t flags, uint32_t mode, void* context);
uint32_t FLT_STDCALL realRead(int32_t handle, void* buffer, uint32_t n, void* context);
uint32_t FLT_STDCALL realWrite(int32_t handle, const void* buffer, uint32_t n, void* context);
int32_t FLT_STDCALL realSeek(int32_t handle, int32_t offset, int32_t origin, void* context);
int32_t FLT_STDCALL realClose(int32_t handle, void* context);

}  // namespace kernel
