// What the host kernel substitute offers beside the host operations: counts
// of what is live, and a fault plan, for tests and benchmarks. Exported by
// name only.
//
// Behaviour of the host operations that callers may rely on in tests:
// - hostAlloc fills a new block with 0xA5 (hostAllocEx with HOST_ALLOC_ZERO
//   clears it); a size of 0 gives a unique valid block; blocks above the
//   block limit are refused. hostFree of a pointer that is not a live block,
//   or of a block whose bytes past its end were overwritten, ends the
//   process with a message.
// - Handles are the lowest free slot of a table (0, 1, ...). Calls on a
//   handle that is not open answer -1 (open, seek, close) or 0 (read,
//   write). A seek that would land below 0 or above 0x7FFFFFFF fails
//   without moving.
// - File hooks are per thread; a thread starts with the kernel's own.
// - hostInitBitmap answers 1, or 0 (record cleared) for a negative width or
//   height, bits per pixel outside 1..64, or a row or image size above
//   0x7FFFFFFF bytes. It sets lowBit, highBit, valueLowBit and valueHighBit
//   to -1 ("not set") and valueMin, valueMax, colour, palette and
//   orientation fields to 0.
// - hostAllocBitmap takes only the argument 1, a described bitmap of at
//   least one row and column and no pixel memory yet; it answers 1 and
//   clears the pixels.
// - hostPutRows, hostPutRowsEx and hostGetRows work within the bitmap (rows
//   from firstRow to the last one) and answer the number of rows touched, 0
//   when nothing could be stored. hostGetRows zero-fills what lies past the
//   bitmap's end. hostPutRowsEx keeps its value in hostReserved24 (low word
//   first) for tests to read back.
// - hostSplitPerspective decomposes the orientation codes as a rotation
//   (clockwise, in degrees) followed by at most one mirror: 0, 1 and 2
//   (mirrors only) report no change; 3 -> 180; 4 and 5 -> 90; 7 and 8 ->
//   270; any other code reports no change.
#pragma once

#include <cstdint>

#include "host/platform.h"

struct KernelCounters {
    uint32_t liveBlocks;      // hostAlloc/hostAllocEx blocks not yet freed
    uint64_t liveBytes;
    uint64_t peakBytes;       // highest liveBytes since the last reset
    uint32_t openHandles;     // handles from hostOpen not yet closed
    uint32_t liveBitmaps;     // bitmaps with pixel memory not yet freed
    uint64_t allocations;     // calls counted since the last reset: hostAlloc,
    uint64_t opens;           //   hostAllocEx and hostAllocBitmap; the real
    uint64_t reads;           //   (not hooked) open, read, write and seek
    uint64_t writes;
    uint64_t seeks;
    uint64_t ioAfterFailedSeek;  // reads and writes on a handle whose last seek
                                 //   failed, until a seek to the start or end
                                 //   succeeds (counted like the calls)
};

enum KernelFaultKind : int32_t {
    KERNEL_FAULT_NONE = 0,
    KERNEL_FAULT_ALLOC = 1,   // hostAlloc, hostAllocEx, hostAllocBitmap answer failure
    KERNEL_FAULT_OPEN = 2,    // hostOpen answers -1
    KERNEL_FAULT_READ = 3,    // hostRead delivers half the asked bytes (rounded down)
    KERNEL_FAULT_WRITE = 4,   // hostWrite writes half the asked bytes (rounded down)
    KERNEL_FAULT_SEEK = 5,    // hostSeek answers -1 without moving
};

extern "C" {
void FLT_STDCALL kernelGetCounters(KernelCounters* out);
// Resets the call counts and sets the peak to the current live bytes. The
// live counts, the fault plan and the palettes are left alone.
void FLT_STDCALL kernelResetCounters();
// Makes the nth call (1-based, counted from now, across all threads) of that
// kind fail, once; 0 or KERNEL_FAULT_NONE clears the plan. Faults apply to
// the kernel's own file operations, so a hook that passes a call on to them
// meets the fault there.
void FLT_STDCALL kernelPlanFault(KernelFaultKind kind, uint32_t nth);
// 1 once the planned fault fired (until the next kernelPlanFault), else 0.
int32_t FLT_STDCALL kernelFaultFired();
// The 256 palette entries (blue, green, red, 0) and count behind a value
// made by hostCreatePalette; 0 when the value is unknown. Either output may
// be null.
int32_t FLT_STDCALL kernelPaletteEntries(uint32_t palette, uint8_t* entries, int32_t* count);
// Sets the largest block (and bitmap pixel memory) that the kernel hands
// out; larger requests fail like an exhausted heap. 0 restores the default
// of 1 GiB, which stands for what a 32-bit host process can give. Answers
// the limit in force before the call.
uint64_t FLT_STDCALL kernelSetBlockLimit(uint64_t bytes);
// Keeps a record of the live host blocks (hostAlloc, hostAllocEx) while on
// (1; off, 0, by default and forgets them), for kernelBlockRoom. Answers the
// setting before the call.
int32_t FLT_STDCALL kernelTrackBlocks(int32_t on);
// The bytes from `at` to the end of the live block that holds it, among
// those allocated while tracking was on; -1 when no such block holds it.
int64_t FLT_STDCALL kernelBlockRoom(const void* at);
// 1 when the calling thread's file hooks are the kernel's own with a null
// context (none installed, or every one restored), else 0.
int32_t FLT_STDCALL kernelFileHooksAreOwn();
}
