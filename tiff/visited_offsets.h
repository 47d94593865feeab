// The set of IFD offsets a chain walk has visited, so that a chain linking
// back on itself ends instead of looping. Small walks stay in an inline
// table; longer ones move to a host-allocated hash table.
#pragma once

#include <cstdint>

class VisitedOffsets {
public:
    VisitedOffsets() = default;
    VisitedOffsets(const VisitedOffsets&) = delete;
    VisitedOffsets& operator=(const VisitedOffsets&) = delete;
    ~VisitedOffsets();

    enum class Insert { Added, Present, NoMemory };
    Insert insert(uint32_t offset);

private:
    static constexpr uint32_t kInline = 32;
    bool grow();
    bool placeInTable(uint32_t offset);

    uint32_t inline_[kInline] = {};
    uint32_t count_ = 0;
    // Open addressing over offset + 1, so that 0 marks a free slot.
    uint32_t* table_ = nullptr;
    uint32_t capacity_ = 0;
};
