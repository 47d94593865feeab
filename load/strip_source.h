// The stored bytes of a page as one sequence, strip after strip (or tile
// after tile), for readers that ask for pieces of any size.
#pragma once

#include <cstdint>

struct StripSource {
    uint32_t remaining = 0;               // bytes left in the current strip
    const uint32_t* offsetCursor = nullptr;  // next entry of the offsets (0 ends them)
    const uint32_t* countCursor = nullptr;   // next entry of the byte counts

    StripSource(const uint32_t* offsets, const uint32_t* byteCounts)
        : offsetCursor(offsets), countCursor(byteCounts) {}
};

// Reads (or, with skip, seeks over) up to `wanted` bytes of the current
// strip, moving to the next strip first when the current one is used up,
// or when a new band begins and only a pad byte is left. Answers the bytes
// read or skipped; 0 when no strip is left. Consecutive reads of one strip
// rely on the file position their predecessor left.
uint32_t readStripChunk(int32_t handle, StripSource& source, uint32_t wanted, uint8_t* buffer,
                        bool skip, bool newBand);
