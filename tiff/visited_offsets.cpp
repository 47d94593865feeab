/*
 * Holds up to 32 offsets in an inline array searched linearly, then moves them to a hash table
 * with linear probing that doubles as it fills. Each insert searches, makes room if needed and
 * places the offset, and count_ runs on across the move.
 */
#include "tiff/visited_offsets.h"

#include <cstring>

#include "qxtif/host_kernel.h"

namespace {

// The mask works as a modulo only for a power of two, which capacities of 128, 256 and so on keep.
uint32_t slotOf(uint32_t key, uint32_t capacity) {
    return (key * 0x9E3779B1u) & (capacity - 1);
}

}  // namespace

VisitedOffsets::~VisitedOffsets() {
    if (table_) hostFree(table_);
}

// Inserts into the hash table, which has room; false when already there.
bool VisitedOffsets::placeInTable(uint32_t offset) {
    const uint32_t key = offset + 1;  // offsets of 0xFFFFFFFF never reach here
    // Ends because insert keeps at least half the slots free, so a probe meets the key or a 0.
    for (uint32_t slot = slotOf(key, capacity_);; slot = (slot + 1) & (capacity_ - 1)) {
        if (table_[slot] == key) return false;
        if (table_[slot] == 0) {
            table_[slot] = key;
            return true;
        }
    }
}

bool VisitedOffsets::grow() {
    const uint32_t newCapacity = capacity_ ? capacity_ * 2 : 4 * kInline;
    if (newCapacity > (1u << 28)) return false;
    // The old table stays in place until the new one exists, so a failed allocation leaves the set
    // intact.
    uint32_t* newTable = static_cast<uint32_t*>(hostAlloc(newCapacity * 4));
    if (!newTable) return false;
    std::memset(newTable, 0, newCapacity * 4u);
    uint32_t* oldTable = table_;
    const uint32_t oldCapacity = capacity_;
    table_ = newTable;
    capacity_ = newCapacity;
    if (oldTable) {
        for (uint32_t i = 0; i < oldCapacity; ++i)
            if (oldTable[i]) placeInTable(oldTable[i] - 1);
        hostFree(oldTable);
    } else {
        // First move: the 33rd offset finds capacity 0 and gets 128 slots; the 65th then doubles
        // them, since 2 * 65 > 128.
        for (uint32_t i = 0; i < count_; ++i) placeInTable(inline_[i]);
    }
    return true;
}

VisitedOffsets::Insert VisitedOffsets::insert(uint32_t offset) {
    if (!table_) {
        for (uint32_t i = 0; i < count_; ++i)
            if (inline_[i] == offset) return Insert::Present;
        if (count_ < kInline) {
            inline_[count_++] = offset;
            return Insert::Added;
        }
    }
    // Keep the table at most half full.
    if (2 * (count_ + 1) > capacity_ && !grow()) return Insert::NoMemory;
    if (!placeInTable(offset)) return Insert::Present;
    ++count_;
    return Insert::Added;
}
