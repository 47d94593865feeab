// hostAlloc, hostAllocEx and hostFree over the system allocator. Every block
// carries a header (its size and a guard word) in front and a guard word
// behind, so that the live byte count is exact and a double free, a foreign
// pointer or a write past the end is caught when the block is freed.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "kernel/kernel_export.h"
#include "kernel/kernel_state.h"

namespace {

constexpr uint32_t kLiveGuard = 0x4B4C4956;   // "VILK"
constexpr uint32_t kFreedGuard = 0x4B455246;  // "FREK"
constexpr uint32_t kTailGuard = 0xC0DEFEED;
constexpr uint8_t kFreshFill = 0xA5;  // non-zero, so reads of unset bytes show
constexpr uint8_t kFreedFill = 0xDD;

// 16 bytes, so that the caller's part keeps the allocator's alignment.
struct BlockHeader {
    uint64_t size;
    uint32_t guard;
    uint32_t reserved;
};
static_assert(sizeof(BlockHeader) == 16);

// The live blocks by address while tracking is on (kernelTrackBlocks).
std::atomic<bool> tracking{false};
std::mutex trackedLock;
std::map<uintptr_t, uint64_t> tracked;

void track(const void* block, uint64_t size) {
    if (!tracking.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(trackedLock);
    tracked[reinterpret_cast<uintptr_t>(block)] = size;
}

void untrack(const void* block) {
    if (!tracking.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(trackedLock);
    tracked.erase(reinterpret_cast<uintptr_t>(block));
}

BlockHeader* headerOf(void* block) {
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - sizeof(BlockHeader));
}

void* allocateBlock(uint32_t size, bool zero) {
    if (kernel::countCallAndCheckFault(KERNEL_FAULT_ALLOC)) return nullptr;
    if (size > kernel::blockLimit()) return nullptr;
    auto* raw = static_cast<unsigned char*>(
        std::malloc(sizeof(BlockHeader) + uint64_t{size} + sizeof(kTailGuard)));
    if (!raw) return nullptr;
    auto* header = reinterpret_cast<BlockHeader*>(raw);
    header->size = size;
    header->guard = kLiveGuard;
    header->reserved = 0;
    unsigned char* block = raw + sizeof(BlockHeader);
    std::memset(block, zero ? 0 : kFreshFill, size);
    std::memcpy(block + size, &kTailGuard, sizeof(kTailGuard));
    kernel::noteBlockAllocated(size);
    track(block, size);
    return block;
}

}  // namespace

KERNEL_EXPORT void* FLT_STDCALL hostAlloc(uint32_t size) { return allocateBlock(size, false); }

KERNEL_EXPORT void* FLT_STDCALL hostAllocEx(uint32_t size, uint32_t flags) {
    return allocateBlock(size, (flags & HOST_ALLOC_ZERO) != 0);
}

KERNEL_EXPORT void FLT_STDCALL hostFree(void* block) {
    if (!block) return;
    BlockHeader* header = headerOf(block);
    if (header->guard == kFreedGuard) kernel::fatal("hostFree: block freed twice", block);
    if (header->guard != kLiveGuard) kernel::fatal("hostFree: not a host block", block);
    uint64_t size = header->size;
    uint32_t tail;
    std::memcpy(&tail, static_cast<unsigned char*>(block) + size, sizeof(tail));
    if (tail != kTailGuard) kernel::fatal("hostFree: bytes written past the block's end", block);
    untrack(block);
    header->guard = kFreedGuard;
    std::memset(block, kFreedFill, size);
    kernel::noteBlockFreed(size);
    std::free(header);
}

KERNEL_EXPORT int32_t FLT_STDCALL kernelTrackBlocks(int32_t on) {
    std::lock_guard<std::mutex> guard(trackedLock);
    if (!on) tracked.clear();
    return tracking.exchange(on != 0, std::memory_order_acq_rel) ? 1 : 0;
}

KERNEL_EXPORT int64_t FLT_STDCALL kernelBlockRoom(const void* at) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(at);
    std::lock_guard<std::mutex> guard(trackedLock);
    auto next = tracked.upper_bound(p);
    if (next == tracked.begin()) return -1;
    const auto& [start, size] = *--next;
    return p - start < size ? static_cast<int64_t>(start + size - p) : -1;
}
