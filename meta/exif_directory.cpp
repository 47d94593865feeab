/*
 * Selects values from the comment store and writes them as a directory in two passes over the same
 * items. The first pass fills the entries and assigns each long value its offset, and the second
 * writes those values in the same order. Items point at the store's data rather than copy it, so
 * the store must stay unchanged until writeDirectory returns.
 */
#include "meta/exif_directory.h"

#include <cstring>

#include "host/sizes.h"
#include "meta/comment_catalogue.h"
#include "save/ifd_entries.h"
#include "tiff/tiff_codes.h"

namespace {

uint64_t valueBytes(const DirectoryItem& item) {
    return uint64_t(item.count) * tiff::fieldTypeSize(item.type);
}

uint64_t paddedBytes(uint64_t bytes) { return bytes + (bytes & 1); }

}  // namespace

bool qualifyingComment(const CommentStore* store, uint32_t id, DirectoryItem& item) {
    const CommentRecord* record = commentRecord(id);
    if (!store || !record || !store->data[id]) return false;
    const uint32_t length = store->length[id];
    uint32_t count = record->count;
    if (record->byteSize == kAnyCount) {
        // The division rounds down: 7 bytes of a 2-byte type would give 3 values and leave the
        // last byte out.
        count = length / tiff::fieldTypeSize(record->type);
        if (count == 0) return false;
    } else if (length != record->byteSize) {
        return false;
    }
    item = {static_cast<uint16_t>(record->tag), static_cast<uint16_t>(record->type), count,
            store->data[id]};
    return true;
}

Status writeDirectory(FileWriter& out, const DirectoryItem* items, uint32_t n) {
    IfdImage image;
    if (!image.allocate(n)) return FLT_ERR_NOMEM;
    const uint32_t start = out.position();

    // Every value's place is known before anything is written, so the
    // directory and then its values go out in file order.
    uint64_t dataAt = uint64_t(start) + ifdBytes(n);
    IfdEntry* entries = image.entries();
    for (uint32_t i = 0; i < n; ++i) {
        const DirectoryItem& item = items[i];
        const uint64_t bytes = valueBytes(item);
        entries[i] = {item.tag, item.type, item.count, 0};
        if (bytes <= 4) {
            std::memcpy(&entries[i].value, item.data, static_cast<size_t>(bytes));
        } else {
            // Tested while only memory has been touched, so a directory too large for 32-bit
            // offsets fails with nothing written.
            if (dataAt + bytes > kMaxHostSize) return FLT_ERR_WRITE;
            entries[i].value = static_cast<uint32_t>(dataAt);
            // With start 100 and two entries the values begin at 130; a 5-byte value there puts
            // the next one at 136.
            dataAt += paddedBytes(bytes);
        }
    }
    if (const Status s = image.writeAt(out, start, n, 0); s != FLT_OK) return s;
    // Must skip and pad exactly as the first pass did, or the offsets already written would miss
    // their values.
    for (uint32_t i = 0; i < n; ++i) {
        const DirectoryItem& item = items[i];
        const uint64_t bytes = valueBytes(item);
        if (bytes <= 4) continue;
        if (const Status s = out.writeValues(item.data, item.type, item.count); s != FLT_OK)
            return s;
        if (const Status s = out.writeZeros(uint32_t(paddedBytes(bytes) - bytes)); s != FLT_OK)
            return s;
    }
    return FLT_OK;
}
