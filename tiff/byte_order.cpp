/*
 * Converts TIFF directory entries and their value arrays between file and host byte order, in
 * place. On reading, swapEntryFromFile fixes the header fields and passes the value to
 * swapEntryValue; swapEntriesForWrite goes the other way. The 4-byte value field is swapped by
 * type and count, since it may hold packed bytes, packed shorts or one 32-bit word.
 */
#include "tiff/tiff_codes.h"
#include "tiff/byte_order.h"

namespace {

bool isShortType(uint16_t type) { return type == tiff::kShort || type == tiff::kSShort; }

bool isByteType(uint16_t type) {
    return type == tiff::kByte || type == tiff::kAscii || type == tiff::kSByte ||
           type == tiff::kUndefined;
}

// Swaps each 16-bit half of a value field in place, keeping the halves
// where they are.
uint32_t swapHalves(uint32_t v) {
    return (static_cast<uint32_t>(swap16(static_cast<uint16_t>(v >> 16))) << 16) |
           swap16(static_cast<uint16_t>(v));
}

}  // namespace

void swapEntryValue(IfdEntry& entry) {
    if (isShortType(entry.type) && entry.count <= 2) {
        entry.value = swapHalves(entry.value);
        if (entry.count == 1) {
            // The single value is the first 16 bits of the field as stored.
            uint16_t first;
            std::memcpy(&first, &entry.value, 2);
            entry.value = entry.type == tiff::kSShort
                              ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(first)))
                              : first;
        }
    } else if (isByteType(entry.type) && entry.count <= 4) {
        // Bytes keep their file order.
    } else {
        // Also covers offsets, as with three shorts, which need 6 bytes and so cannot sit in the
        // field.
        entry.value = swap32(entry.value);
    }
}

void swapEntryFromFile(IfdEntry& entry) {
    entry.tag = swap16(entry.tag);
    entry.type = swap16(entry.type);
    entry.count = swap32(entry.count);
    // Must come last, as it branches on type and count in host order.
    swapEntryValue(entry);
}

void swapEntriesForWrite(IfdEntry* entries, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        IfdEntry& e = entries[i];
        e.tag = swap16(e.tag);
        // The value is swapped before type and count, while these tests can still read them in
        // host order.
        if (isShortType(e.type) && e.count <= 2) {
            e.value = swapHalves(e.value);
        } else if (!(isByteType(e.type) && e.count <= 4)) {
            e.value = swap32(e.value);
        }
        e.type = swap16(e.type);
        e.count = swap32(e.count);
    }
}

void swapValueArray(void* values, uint16_t type, uint32_t count) {
    uint8_t* p = static_cast<uint8_t*>(values);
    switch (type) {
    case tiff::kShort:
    case tiff::kSShort:
        for (uint32_t i = 0; i < count; ++i, p += 2) {
            uint8_t t = p[0];
            p[0] = p[1];
            p[1] = t;
        }
        break;
    case tiff::kLong:
    case tiff::kSLong:
    case tiff::kFloat:
    case tiff::kRational:
    case tiff::kSRational: {
        // A rational is two 32-bit words, so a count of 3 swaps 6; the 64-bit product cannot wrap.
        uint64_t words = (type == tiff::kRational || type == tiff::kSRational) ? 2ull * count : count;
        for (uint64_t i = 0; i < words; ++i, p += 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            v = swap32(v);
            std::memcpy(p, &v, 4);
        }
        break;
    }
    case tiff::kDouble:
        for (uint32_t i = 0; i < count; ++i, p += 8) {
            uint64_t v;
            std::memcpy(&v, p, 8);
            v = __builtin_bswap64(v);
            std::memcpy(p, &v, 8);
        }
        break;
    // Single-byte types have no order to change, and unknown types are left untouched too.
    default:
        break;
    }
}

// Widens like swapEntryValue but swaps nothing, so the field must already be in host order. A
// kSShort of 0xFFFE becomes 0xFFFFFFFE.
void widenSingleShort(IfdEntry& entry) {
    if (entry.count != 1) return;
    uint16_t first;
    std::memcpy(&first, &entry.value, 2);
    if (entry.type == tiff::kShort) entry.value = first;
    else if (entry.type == tiff::kSShort)
        entry.value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(first)));
}
