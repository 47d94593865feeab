/*
 * Walks the directory chain of a TIFF file from its raw bytes, so that a test can check the layout
 * that was written. dumpFile takes byte order and first offset from the 8-byte header, then
 * follows each link through dumpIfdAt, which fetches its numbers with readNumber. Data cut short
 * gives zeros, fewer entries or empty values instead of an error.
 */
#include "support/ifd_dump.h"

#include <set>

namespace testkit {

namespace {

uint32_t sizeOfType(uint16_t type) {
    static const uint32_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

}  // namespace

// Bytes beyond the end count as zero: a big-endian 4-byte read with only 01 02 left gives
// 0x01020000. The size must not exceed 4.
uint32_t readNumber(const std::vector<uint8_t>& bytes, size_t at, size_t size, bool bigEndian) {
    uint32_t v = 0;
    for (size_t i = 0; i < size && at + i < bytes.size(); ++i) {
        const uint32_t b = bytes[at + i];
        v |= bigEndian ? b << (8 * (size - 1 - i)) : b << (8 * i);
    }
    return v;
}

uint32_t DumpedEntry::number(size_t i) const {
    uint32_t size = sizeOfType(type);
    // Eight-byte types are read in 4-byte halves, so i = 2 is the numerator of the second
    // rational.
    if (size == 8) size = 4;
    if (size == 0) return 0;
    return readNumber(bytes, i * size, size, bigEndian);
}

const DumpedEntry* DumpedIfd::find(uint16_t tag) const {
    for (const DumpedEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

std::vector<uint16_t> DumpedIfd::tags() const {
    std::vector<uint16_t> out;
    for (const DumpedEntry& e : entries) out.push_back(e.tag);
    return out;
}

DumpedIfd dumpIfdAt(const std::vector<uint8_t>& bytes, uint32_t offset, bool big) {
    DumpedIfd ifd;
    ifd.offset = offset;
    if (uint64_t(offset) + 2 > bytes.size()) return ifd;
    const uint32_t n = readNumber(bytes, offset, 2, big);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = size_t(offset) + 2 + 12 * size_t(i);
        if (at + 12 > bytes.size()) break;
        DumpedEntry e;
        e.bigEndian = big;
        e.tag = uint16_t(readNumber(bytes, at, 2, big));
        e.type = uint16_t(readNumber(bytes, at + 2, 2, big));
        e.count = readNumber(bytes, at + 4, 4, big);
        e.field = readNumber(bytes, at + 8, 4, big);
        e.fieldAt = uint32_t(at + 8);
        const uint64_t size = uint64_t(e.count) * sizeOfType(e.type);
        // Two shorts take 4 bytes and sit in the entry itself; three take 6 and lie at the offset
        // in the field.
        e.valuesAt = size <= 4 ? uint32_t(at + 8) : e.field;
        if (uint64_t(e.valuesAt) + size <= bytes.size())
            e.bytes.assign(bytes.begin() + e.valuesAt, bytes.begin() + e.valuesAt + size_t(size));
        ifd.entries.push_back(e);
    }
    // Placed by the declared count, not by the entries kept; if the loop broke off early, this
    // position is past the end and reads as 0, which ends the chain.
    ifd.next = readNumber(bytes, size_t(offset) + 2 + 12 * size_t(n), 4, big);
    return ifd;
}

DumpedFile dumpFile(const std::vector<uint8_t>& bytes) {
    DumpedFile file;
    if (bytes.size() < 8 || bytes[0] != bytes[1] || (bytes[0] != 'I' && bytes[0] != 'M')) return file;
    file.bigEndian = bytes[0] == 'M';
    file.version = uint16_t(readNumber(bytes, 2, 2, file.bigEndian));
    file.firstIfd = readNumber(bytes, 4, 4, file.bigEndian);
    file.valid = true;
    std::set<uint32_t> seen;
    for (uint32_t at = file.firstIfd; at >= 8 && at < bytes.size() && seen.insert(at).second;) {
        file.ifds.push_back(dumpIfdAt(bytes, at, file.bigEndian));
        at = file.ifds.back().next;
    }
    return file;
}

}  // namespace testkit
