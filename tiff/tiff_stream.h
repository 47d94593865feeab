// The state of one open TIFF file during one call, and one directory entry
// as held in memory (host order).
#pragma once

#include <cstdint>

struct TiffStream {
    uint8_t byteOrder = 0;      // 'I' or 'M'
    uint16_t version = 0;       // 42, or 12622 for the bilevel Group 4 variant
    uint32_t ifdOffset = 0;     // current IFD
    uint32_t firstIfdOffset = 0;  // the first IFD, where every walk starts
    uint16_t entryCount = 0;    // entries of the current IFD
    int32_t handle = -1;        // host file handle
    uint32_t endPos = 0;        // file size when opened; saving: next write position
    uint32_t entryPos = 0;      // reading: first entry of the current IFD
    uint32_t pageKind = 0;      // saving: PAGE_* bits of the page being written
    uint32_t nextIfdLink = 0;   // saving: link the new page takes over
    uint32_t pagesBefore = 0;   // saving: 0-based index of the new page
    uint32_t pageTotal = 0;     // saving: pages once the new one is added
    uint32_t linkPos = 0;       // position of the link that points to the current IFD

    bool bigEndian() const { return byteOrder == 'M'; }
};

constexpr uint16_t kTiffVersion = 42;
constexpr uint16_t kG4VariantVersion = 12622;

struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // the values when they fit in 4 bytes, else their offset
};
static_assert(sizeof(IfdEntry) == 12, "an entry is 12 bytes in memory as in the file");

constexpr uint32_t kEntrySize = 12;
