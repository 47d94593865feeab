#include "meta/entry_merge.h"

#include <cstring>

#include "meta/directory_reader.h"
#include "save/ifd_entries.h"

namespace {

// Where a value of `bytes` goes that replaces one of `oldBytes` at
// `oldPlace` (an offset in the file, or kAppend for a value that this
// merge has not placed in the file).
uint32_t placeOver(uint64_t bytes, uint64_t oldBytes, uint32_t oldPlace) {
    if (bytes <= 4) return kInline;
    if (oldBytes < bytes || oldPlace == kInline) return kAppend;
    return oldPlace;
}

// One bit per entry: whether this merge filled it.
bool isSet(const uint64_t* bits, uint32_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
void set(uint64_t* bits, uint32_t i) { bits[i / 64] |= uint64_t(1) << (i % 64); }

// Moves bits [at, count) up by one, as the entries move, and clears bit `at`.
void insertClear(uint64_t* bits, uint32_t at, uint32_t count) {
    const uint32_t first = at / 64;
    for (uint32_t w = count / 64; w > first; --w) bits[w] = (bits[w] << 1) | (bits[w - 1] >> 63);
    const uint64_t below = (uint64_t(1) << (at % 64)) - 1;
    bits[first] = (bits[first] & below) | ((bits[first] & ~below) << 1);
}

}  // namespace

bool OverwritableArea::contains(uint64_t offset, uint64_t bytes) const {
    constexpr uint64_t kHeaderBytes = 8;
    if (offset < kHeaderBytes || offset > fileSize || bytes > fileSize - offset) return false;
    const uint64_t ifdEnd = uint64_t(ifdOffset) + ifdBytes;
    return offset + bytes <= ifdOffset || offset >= ifdEnd;
}

Status mergeItems(IfdEntry* entries, uint32_t& count, uint32_t capacity, EditItem* items,
                  uint32_t n, const OverwritableArea& area, uint64_t* touched) {
    std::memset(touched, 0, mergeScratchWords(capacity) * sizeof(uint64_t));
    for (uint32_t k = 0; k < n; ++k) items[k].slot = kNoSlot;
    for (uint32_t k = 0; k < n; ++k) {
        EditItem& item = items[k];
        const uint64_t bytes = tagValueBytes(item.node);
        uint32_t i = 0;
        while (i < count && entries[i].tag < item.node.tag) ++i;

        if (i < count && entries[i].tag == item.node.tag) {
            if (isSet(touched, i)) {
                // A tag named twice: the later value replaces the earlier one.
                const EditItem& earlier = items[entries[i].value];
                item.place = placeOver(bytes, tagValueBytes(earlier.node), earlier.place);
                item.original = earlier.original;
                item.hasOriginal = earlier.hasOriginal;
            } else {
                const IfdEntry& old = entries[i];
                const uint64_t oldBytes = valueByteSize(old);
                const bool overwritable = oldBytes > 4 && area.contains(old.value, oldBytes);
                item.place = placeOver(bytes, oldBytes, overwritable ? old.value : kAppend);
                item.original = old;
                item.hasOriginal = true;
            }
        } else {
            item.hasOriginal = false;
            if (count >= kMaxIfdEntries || count >= capacity) return FLT_ERR_PARAMETER;
            std::memmove(entries + i + 1, entries + i, (count - i) * sizeof(IfdEntry));
            insertClear(touched, i, count);
            ++count;
            item.place = bytes <= 4 ? kInline : kAppend;
        }
        // Until the merge ends, a touched entry's value names its item.
        entries[i] = IfdEntry{item.node.tag, item.node.type, item.node.count, k};
        set(touched, i);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!isSet(touched, i)) continue;
        items[entries[i].value].slot = i;
        entries[i].value = 0;
    }
    return FLT_OK;
}
