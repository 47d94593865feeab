// The operating system's files under the kernel's handle table: one small
// set of calls, implemented once per platform (native_file_linux.cpp,
// native_file_windows.cpp). Descriptors are the system's (or C runtime's)
// integer file descriptors.
#pragma once

#include <cstdint>

namespace kernel {

enum class NativeOpen { ReadOnly, ReadWrite, CreateReadWrite };

// A descriptor of a regular file, or -1.
int nativeOpen(const char* name, NativeOpen how);
void nativeClose(int fd);

// Bytes transferred, fewer than n only at the end of the file or on an error.
uint32_t nativeRead(int fd, void* buffer, uint32_t n);
uint32_t nativeWrite(int fd, const void* buffer, uint32_t n);

// The current position and the size; -1 on failure.
int64_t nativePosition(int fd);
int64_t nativeSize(int fd);
bool nativeSetPosition(int fd, int64_t position);

}  // namespace kernel
