// A plain reading of the directories of a file's bytes, for tests that
// check the layout a writer produced: the chain, each IFD's entries in
// file order, and the bytes each entry's values occupy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct DumpedEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t field = 0;            // the value field as a number in the file's order
    uint32_t fieldAt = 0;          // file position of the value field
    std::vector<uint8_t> bytes;    // the values' bytes as stored (in the entry or at the offset)
    uint32_t valuesAt = 0;         // where those bytes are

    // Value i as a number of the entry's type (1, 2 or 4 bytes; a rational
    // counts as two 4-byte values), in the file's order.
    uint32_t number(size_t i = 0) const;
    bool bigEndian = false;
};

struct DumpedIfd {
    uint32_t offset = 0;
    std::vector<DumpedEntry> entries;
    uint32_t next = 0;

    const DumpedEntry* find(uint16_t tag) const;
    std::vector<uint16_t> tags() const;
};

struct DumpedFile {
    bool valid = false;
    bool bigEndian = false;
    uint16_t version = 0;
    uint32_t firstIfd = 0;
    std::vector<DumpedIfd> ifds;  // the chain, stopped at a loop or a bad link
};

DumpedFile dumpFile(const std::vector<uint8_t>& bytes);
// One IFD at a known offset (an Exif or GPS directory).
DumpedIfd dumpIfdAt(const std::vector<uint8_t>& bytes, uint32_t offset, bool bigEndian);

uint32_t readNumber(const std::vector<uint8_t>& bytes, size_t at, size_t size, bool bigEndian);

}  // namespace testkit
