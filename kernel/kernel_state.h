// The kernel's process-wide bookkeeping shared by its parts: exact counts
// of what is live, call counts, and the one planned fault.
#pragma once

#include <cstdint>

#include "kernel/kernel_diagnostics.h"

namespace kernel {

// Counts one call of the kind and answers whether it is the call the
// fault plan picked. Every counted call goes through here exactly once.
bool countCallAndCheckFault(KernelFaultKind kind);

void noteBlockAllocated(uint64_t bytes);
void noteBlockFreed(uint64_t bytes);
// A read or write on a handle whose last seek failed (the caller cannot
// know where it reads or writes).
void noteIoAfterFailedSeek();
void noteHandleOpened();
void noteHandleClosed();
void noteBitmapAllocated();
void noteBitmapFreed();

// Largest single block or bitmap the kernel hands out (kernelSetBlockLimit).
uint64_t blockLimit();

// Ends the process with a message: the kernel's answer to a caller that
// breaks its contract (a double free, an overrun block).
[[noreturn]] void fatal(const char* what, const void* where);

}  // namespace kernel
