// Merging new tags into a page's IFD in memory, before anything is written:
// the entries stay in ascending tag order, a new tag goes before the first
// entry whose tag is greater, a tag the IFD has is replaced where it
// stands, and each new value is given its place: in its entry (4 bytes or
// less), over the replaced value (when it is no longer and that value lies
// where it may be overwritten), or appended at the end of the file.
#pragma once

#include <cstdint>

#include "qxtif/status.h"
#include "qxtif/save_requests.h"
#include "tiff/tiff_stream.h"

// One tag to write and what the merge decided for it.
struct EditItem {
    TagNode node;         // tag, type, count and data (host order); next unused
    uint32_t slot = 0;    // the entry it fills; kNoSlot when a later item took it
    uint32_t place = 0;   // kInline, kAppend, or the file offset it overwrites
    bool zeroAfter = false;  // a text that gets its terminating zero after its bytes
    IfdEntry original{};  // the file's entry this item (or one it replaced) took over
    bool hasOriginal = false;
};

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
constexpr uint32_t kInline = 0xFFFFFFFFu;
constexpr uint32_t kAppend = 0xFFFFFFFEu;

// The bytes a replaced value may be overwritten in: inside the file, and
// neither in the header nor in the page's IFD.
struct OverwritableArea {
    uint32_t fileSize = 0;
    uint32_t ifdOffset = 0;
    uint32_t ifdBytes = 0;

    bool contains(uint64_t offset, uint64_t bytes) const;
};

// Words of the scratch that mergeItems needs for `capacity` entries: one
// bit per entry.
constexpr uint32_t mergeScratchWords(uint32_t capacity) { return (capacity + 63) / 64 + 1; }

// Merges items[0..n) into entries[0..count) in list order. `capacity` is
// at least count + n; `touched` is scratch of mergeScratchWords(capacity)
// words. On FLT_OK
// `count` is the number of entries in use, each item's slot and place are
// set, and the entries of the slots filled hold the items' tag, type and
// count with a value of 0; an item that replaced one of the IFD's own
// entries keeps that entry as its original. FLT_ERR_PARAMETER when the entries in use would
// be more than an IFD can count.
[[nodiscard]] Status mergeItems(IfdEntry* entries, uint32_t& count, uint32_t capacity,
                                EditItem* items, uint32_t n, const OverwritableArea& area,
                                uint64_t* touched);
