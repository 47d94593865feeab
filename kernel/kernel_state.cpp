// Counters and the fault plan. Everything here is a relaxed atomic: the
// counts are exact (each event changes its count once) and a test reads
// them after the calls it counts have returned.
#include "kernel/kernel_state.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "kernel/kernel_export.h"

namespace kernel {
namespace {

// Keeps process-wide tallies that the kernel's other parts update through the note functions and
// countCallAndCheckFault, and that outside callers read, reset or steer through the exported
// functions. A counted call first raises the count of its kind and is then checked against the
// plan that kernelPlanFault armed. Live counts go up and down with matching note calls, so a reset
// touches just the call counts and the peak.
constexpr uint64_t kDefaultBlockLimit = uint64_t{1} << 30;

std::atomic<uint32_t> liveBlocks{0};
std::atomic<uint64_t> liveBytes{0};
std::atomic<uint64_t> peakBytes{0};
std::atomic<uint32_t> openHandles{0};
std::atomic<uint32_t> liveBitmaps{0};
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> opens{0};
std::atomic<uint64_t> reads{0};
std::atomic<uint64_t> writes{0};
std::atomic<uint64_t> seeks{0};
std::atomic<uint64_t> ioAfterFailedSeek{0};
std::atomic<uint64_t> limit{kDefaultBlockLimit};

// The plan: the kind, and how many calls of it remain before the one that
// fails. The countdown reaching exactly 0 picks one call even when several
// threads race past it.
std::atomic<int32_t> plannedKind{KERNEL_FAULT_NONE};
std::atomic<int64_t> callsToFault{0};
std::atomic<int32_t> faultFired{0};

// Null for KERNEL_FAULT_NONE and unknown kinds: countCallAndCheckFault then counts nothing, and
// kernelPlanFault refuses to arm such a plan.
std::atomic<uint64_t>* callCounter(KernelFaultKind kind) {
    switch (kind) {
    case KERNEL_FAULT_ALLOC: return &allocations;
    case KERNEL_FAULT_OPEN: return &opens;
    case KERNEL_FAULT_READ: return &reads;
    case KERNEL_FAULT_WRITE: return &writes;
    case KERNEL_FAULT_SEEK: return &seeks;
    default: return nullptr;
    }
}

}  // namespace

// The call is counted even when it is the one picked to fail. With nth = 3, matching calls find 3,
// 2 and 1 in the countdown, and the third one fires. Later calls find 0, -1 and so on, never 1
// again, so the plan fires once although its kind stays set.
bool countCallAndCheckFault(KernelFaultKind kind) {
    if (auto* counter = callCounter(kind)) counter->fetch_add(1, std::memory_order_relaxed);
    // Acquire pairs with the release store of the kind in kernelPlanFault, so a thread that sees
    // the new kind also sees its countdown.
    if (plannedKind.load(std::memory_order_acquire) != kind) return false;
    if (callsToFault.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    faultFired.store(1, std::memory_order_release);
    return true;
}

void noteBlockAllocated(uint64_t bytes) {
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    // fetch_add returns the total before the addition; adding bytes again gives the total this
    // very call produced, whatever other threads do meanwhile.
    uint64_t now = liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    uint64_t peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the test runs again on the fresh value. With now = 150
    // and peak = 100, another thread storing 180 first makes the exchange fail, and the loop ends
    // because 150 is not above 180.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// bytes must equal what noteBlockAllocated got for the block, since these unsigned totals would
// otherwise drift or wrap below zero.
void noteBlockFreed(uint64_t bytes) {
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    liveBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

void noteIoAfterFailedSeek() { ioAfterFailedSeek.fetch_add(1, std::memory_order_relaxed); }
void noteHandleOpened() { openHandles.fetch_add(1, std::memory_order_relaxed); }
void noteHandleClosed() { openHandles.fetch_sub(1, std::memory_order_relaxed); }
void noteBitmapAllocated() { liveBitmaps.fetch_add(1, std::memory_order_relaxed); }
void noteBitmapFreed() { liveBitmaps.fetch_sub(1, std::memory_order_relaxed); }

uint64_t blockLimit() { return limit.load(std::memory_order_relaxed); }

void fatal(const char* what, const void* where) {
    std::fprintf(stderr, "QXKRN27R: %s (%p)\n", what, where);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace kernel

using namespace kernel;

// Each value is loaded on its own, so while other threads are working the fields may come from
// slightly different moments.
KERNEL_EXPORT void FLT_STDCALL kernelGetCounters(KernelCounters* out) {
    if (!out) return;
    out->liveBlocks = liveBlocks.load(std::memory_order_relaxed);
    out->liveBytes = liveBytes.load(std::memory_order_relaxed);
    out->peakBytes = peakBytes.load(std::memory_order_relaxed);
    out->openHandles = openHandles.load(std::memory_order_relaxed);
    out->liveBitmaps = liveBitmaps.load(std::memory_order_relaxed);
    out->allocations = allocations.load(std::memory_order_relaxed);
    out->opens = opens.load(std::memory_order_relaxed);
    out->reads = reads.load(std::memory_order_relaxed);
    out->writes = writes.load(std::memory_order_relaxed);
    out->seeks = seeks.load(std::memory_order_relaxed);
    out->ioAfterFailedSeek = ioAfterFailedSeek.load(std::memory_order_relaxed);
}

KERNEL_EXPORT void FLT_STDCALL kernelResetCounters() {
    for (auto* counter : {&allocations, &opens, &reads, &writes, &seeks, &ioAfterFailedSeek})
        counter->store(0, std::memory_order_relaxed);
    peakBytes.store(liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

KERNEL_EXPORT void FLT_STDCALL kernelPlanFault(KernelFaultKind kind, uint32_t nth) {
    // Disarm first so that no call matches a half-written plan.
    plannedKind.store(KERNEL_FAULT_NONE, std::memory_order_release);
    faultFired.store(0, std::memory_order_release);
    // A refused request still leaves the previous plan disarmed and the fired flag cleared.
    if (kind == KERNEL_FAULT_NONE || nth == 0 || !callCounter(kind)) return;
    callsToFault.store(nth, std::memory_order_release);
    // Stored last: its release makes the countdown visible before any call can match the kind.
    plannedKind.store(kind, std::memory_order_release);
}

KERNEL_EXPORT int32_t FLT_STDCALL kernelFaultFired() {
    return faultFired.load(std::memory_order_acquire);
}

KERNEL_EXPORT uint64_t FLT_STDCALL kernelSetBlockLimit(uint64_t bytes) {
    return limit.exchange(bytes ? bytes : kDefaultBlockLimit, std::memory_order_relaxed);
}
