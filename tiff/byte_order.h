// Conversions between the file's byte order and the host's little-endian
// order: raw loads from file bytes, and the entry and value swaps.
#pragma once

#include <cstdint>
#include <cstring>

#include "tiff/tiff_stream.h"

inline uint16_t swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// A 16- or 32-bit number stored in the file's order at p.
inline uint16_t load16(const uint8_t* p, bool bigEndian) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return bigEndian ? swap16(v) : v;
}
inline uint32_t load32(const uint8_t* p, bool bigEndian) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return bigEndian ? swap32(v) : v;
}

// Converts an entry read from a big-endian file to host order: tag, type
// and count, then its value field by type and count.
void swapEntryFromFile(IfdEntry& entry);

// Converts the value field of an entry whose tag, type and count are
// already in host order (big-endian files only).
void swapEntryValue(IfdEntry& entry);

// Converts n host-order entries to big-endian, in place, for writing.
void swapEntriesForWrite(IfdEntry* entries, uint32_t n);

// Converts count values of a field type between the two byte orders, in
// place; its own inverse. Types without a byte order are left alone.
void swapValueArray(void* values, uint16_t type, uint32_t count);

// After conversion: an entry with one SHORT value holds it zero-extended,
// one SSHORT value sign-extended, in its 32-bit value field.
void widenSingleShort(IfdEntry& entry);
