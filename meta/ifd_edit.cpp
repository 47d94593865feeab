#include "meta/ifd_edit.h"

#include <cstring>

#include "host/file_io.h"
#include "host/file_writer.h"
#include "host/host_block.h"
#include "host/sizes.h"
#include "meta/page_file.h"
#include "save/ifd_entries.h"
#include "tiff/byte_order.h"
#include "tiff/tiff_codes.h"
#include "tiff/tiff_header.h"

namespace {

// Reads the page's entries into a new image with room for `extra` more,
// converted to host order, and the IFD's next-IFD link.
Status readPageIfd(const TiffStream& stream, uint32_t extra, IfdImage& image, uint32_t& nextIfd) {
    const uint32_t count = stream.entryCount;
    if (!image.allocate(count + extra)) return FLT_ERR_NOMEM;
    IfdEntry* entries = image.entries();
    const uint32_t first = stream.ifdOffset + 2;
    if (const Status s = readAt(stream.handle, first, entries, kEntrySize * count); s != FLT_OK)
        return s;
    uint8_t link[4];
    if (const Status s = readAt(stream.handle, first + kEntrySize * count, link, 4); s != FLT_OK)
        return s;
    nextIfd = load32(link, stream.bigEndian());
    if (stream.bigEndian())
        for (uint32_t i = 0; i < count; ++i) swapEntryFromFile(entries[i]);
    return FLT_OK;
}

// Writes an item's value where the merge placed it and fills its entry:
// values of 4 bytes or less in the entry, left-justified; longer ones over
// the value they replace, or at the end of the file at an even offset.
Status writeItemValue(FileWriter& out, IfdEntry& entry, const EditItem& item) {
    const TagNode& node = item.node;
    const uint32_t stored = item.zeroAfter ? node.count - 1 : node.count;
    entry = {node.tag, node.type, node.count, 0};
    const uint64_t bytes = tagValueBytes(node);
    if (bytes <= 4) {
        if (stored != 0 && bytes != 0)
            std::memcpy(&entry.value, node.data, stored * tiff::fieldTypeSize(node.type));
        return FLT_OK;
    }
    if (item.place == kAppend) {
        uint32_t end;
        if (const Status s = out.seekToEnd(end); s != FLT_OK) return s;
        if (const Status s = out.padToEven(); s != FLT_OK) return s;
    } else {
        out.moveTo(item.place);
    }
    entry.value = out.position();
    if (const Status s = out.writeValues(node.data, node.type, stored); s != FLT_OK) return s;
    return item.zeroAfter ? out.writeZeros(1) : FLT_OK;
}

// Whether the merge placed the item's value over an old value.
bool overwrites(const EditItem& item) {
    return item.slot != kNoSlot && item.place != kInline && item.place != kAppend;
}

// The old bytes that values written over old ones replace, read before the
// first write so that a failed edit can put them back.
class OverwriteLog {
public:
    Status save(const TiffStream& stream, const EditItem* items, uint32_t n) {
        uint64_t total = 0;
        for (uint32_t k = 0; k < n; ++k)
            if (overwrites(items[k])) total += tagValueBytes(items[k].node);
        if (total == 0) return FLT_OK;
        if (total > kMaxHostSize || !bytes_.allocate(total)) return FLT_ERR_NOMEM;
        uint8_t* at = bytes_.get();
        for (uint32_t k = 0; k < n; ++k) {
            if (!overwrites(items[k])) continue;
            const uint32_t size = static_cast<uint32_t>(tagValueBytes(items[k].node));
            if (const Status s = readAt(stream.handle, items[k].place, at, size); s != FLT_OK)
                return s;
            at += size;
        }
        return FLT_OK;
    }

    // Writes the old bytes back, the last overwritten first, so that values
    // that overlap end as they began.
    void restore(FileWriter& out, const EditItem* items, uint32_t n) const {
        if (!bytes_) return;
        const uint8_t* end = bytes_.get();
        for (uint32_t k = 0; k < n; ++k)
            if (overwrites(items[k])) end += tagValueBytes(items[k].node);
        for (uint32_t k = n; k-- > 0;) {
            if (!overwrites(items[k])) continue;
            const uint32_t size = static_cast<uint32_t>(tagValueBytes(items[k].node));
            end -= size;
            (void)out.writeAt(items[k].place, end, size);
        }
    }

private:
    HostBlock<uint8_t> bytes_;
};

// Puts back the entries an IFD rewritten in its place had before, after
// that write failed part way. In place the IFD kept its entry count, so
// every item replaced an entry in its slot and the others are unchanged.
void restoreEntries(FileWriter& out, const TiffStream& stream, const EditItem* items, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) {
        if (items[k].slot == kNoSlot || !items[k].hasOriginal) continue;
        IfdEntry original = items[k].original;
        if (stream.bigEndian()) swapEntriesForWrite(&original, 1);
        (void)out.writeAt(stream.ifdOffset + 2 + kEntrySize * items[k].slot, &original,
                          kEntrySize);
    }
}

// Writes the IFD of `count` entries back: where it was when its size did
// not change, else at the end of the file and then relinked.
Status writeBack(const TiffStream& stream, IfdImage& image, uint32_t count, uint32_t nextIfd,
                 const EditItem* items, uint32_t n) {
    FileWriter out(stream.handle, stream.bigEndian());
    if (count == stream.entryCount) {
        const Status status = image.writeAt(out, stream.ifdOffset, count, nextIfd);
        if (status != FLT_OK) restoreEntries(out, stream, items, n);
        return status;
    }
    uint32_t end;
    if (const Status s = out.seekToEnd(end); s != FLT_OK) return s;
    if (const Status s = out.padToEven(); s != FLT_OK) return s;
    const uint32_t moved = out.position();
    if (const Status s = image.writeAt(out, moved, count, nextIfd); s != FLT_OK) return s;
    if (const Status s = out.patch32(stream.linkPos, moved); s != FLT_OK) {
        // A link written in part points nowhere: the old value goes back.
        (void)out.patch32(stream.linkPos, stream.ifdOffset);
        return s;
    }
    return FLT_OK;
}

}  // namespace

bool isWritableValue(const TagNode& node) {
    const uint64_t bytes = tagValueBytes(node);
    return bytes <= kMaxHostSize && (bytes == 0 || node.data != nullptr);
}

Status editPageIfd(const char* fileName, int32_t pageNumber, EditItem* items, uint32_t n) {
    PageFile file;
    if (const Status s = file.open(fileName, HOST_OPEN_READ_WRITE, HOST_MODE_READ, pageNumber);
        s != FLT_OK)
        return s;
    const TiffStream& stream = file.stream();
    IfdImage image;
    uint32_t nextIfd = 0;
    if (const Status s = readPageIfd(stream, n, image, nextIfd); s != FLT_OK) return s;
    HostBlock<uint64_t> touched;
    if (!touched.allocate(mergeScratchWords(image.capacity()))) return FLT_ERR_NOMEM;

    uint32_t count = stream.entryCount;
    const OverwritableArea area{stream.endPos, stream.ifdOffset,
                                static_cast<uint32_t>(ifdByteSize(count))};
    IfdEntry* entries = image.entries();
    const Status merged =
        mergeItems(entries, count, image.capacity(), items, n, area, touched.get());
    if (merged != FLT_OK) return merged;

    OverwriteLog log;
    if (const Status s = log.save(stream, items, n); s != FLT_OK) return s;

    FileWriter out(stream.handle, stream.bigEndian());
    Status status = FLT_OK;
    for (uint32_t k = 0; k < n && status == FLT_OK; ++k)
        if (items[k].slot != kNoSlot)
            status = writeItemValue(out, entries[items[k].slot], items[k]);
    if (status == FLT_OK) status = writeBack(stream, image, count, nextIfd, items, n);
    // The old IFD is the page again: so are the values it names.
    if (status != FLT_OK) log.restore(out, items, n);
    return status;
}
