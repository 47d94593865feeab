/*
 * Builds a TIFF directory in memory and writes its longer values to the file. Entries gather in an
 * EntryCollector, prepareIfdImage copies them to the front of an IfdImage, and writeIfdFrame
 * reserves the directory's place in the file so that values can follow it. Writing the values puts
 * their file positions into the image, and IfdImage::writeAt then writes the finished directory in
 * one piece. Sorting has to wait until the collector's values are written, because pending values
 * find their entries by index.
 */
#include "save/ifd_entries.h"

#include <cstring>

#include "host/sizes.h"
#include "meta/comment_catalogue.h"
#include "save/page_kind.h"
#include "tiff/byte_order.h"
#include "tiff/tiff_codes.h"

using namespace tiff;

// ---- IfdImage ----

// The block: two unused bytes and the 16-bit count in the first word, the
// entries from the second word on (aligned for IfdEntry), then the link.
bool IfdImage::allocate(uint32_t entryCount) {
    // Zeroed first, so a refused block leaves a capacity of 0.
    capacity_ = 0;
    // In 64 bits, so a large count cannot wrap. Two entries take 1 + 6 + 1 = 8 words, 32 bytes:
    // the 2 unused ones and the 30 of ifdBytes(2).
    const uint64_t words = 1 + 3ull * entryCount + 1;
    if (!block_.allocate(words)) return false;
    std::memset(block_.get(), 0, static_cast<size_t>(words * 4));
    capacity_ = entryCount;
    return true;
}

IfdEntry* IfdImage::entries() const { return reinterpret_cast<IfdEntry*>(block_.get() + 1); }

Status IfdImage::writeAt(FileWriter& out, uint32_t position, uint32_t count, uint32_t nextIfd) {
    // Skipping the two unused bytes makes the count touch the first entry, as the file needs it.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(block_.get()) + 2;
    out.encode16(bytes, static_cast<uint16_t>(count));
    if (out.bigEndian()) swapEntriesForWrite(entries(), count);
    // The link goes right behind the last entry written, so with a count below the capacity it
    // overlays the first unused entry.
    out.encode32(bytes + 2 + 12 * count, nextIfd);
    return out.writeAt(position, bytes, ifdBytes(count));
}

// ---- EntryCollector ----

uint32_t EntryCollector::add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    // The index answered is also the entry's place in the image, as long as that is unsorted.
    entries_[n_] = {tag, type, count, value};
    return n_++;
}

uint32_t EntryCollector::addValues(uint16_t tag, uint16_t type, uint32_t count, const void* data) {
    const uint32_t index = add(tag, type, count, 0);
    const uint64_t bytes = uint64_t(count) * fieldTypeSize(type);
    // Two SHORTs take 4 bytes and sit in the entry; three take 6 and wait as pending, their
    // entry's value 0 until writeValues sets it.
    if (bytes <= 4) std::memcpy(&entries_[index].value, data, static_cast<size_t>(bytes));
    else pending_[pendingCount_++] = {index, data, type, count, false};
    return index;
}

void EntryCollector::addTextComments(const CommentStore* store, const uint32_t* ids, uint32_t n) {
    if (!store) return;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* text = store->data[ids[i]];
        if (!text) continue;
        // An unterminated text of 3 bytes gets count 4 and stays in the entry, whose cleared last
        // byte is the terminator. One of 4 bytes gets count 5 and goes pending with zeroAfter. An
        // empty text becomes a single zero byte.
        const uint32_t length = store->length[ids[i]];
        // ASCII values end with a zero byte: a text stored without one gets it.
        const bool addZero = length == 0 || text[length - 1] != 0;
        const uint32_t count = length + (addZero ? 1 : 0);
        const uint32_t index = add(kTextCommentTags[ids[i]], kAscii, count, 0);
        if (count <= 4) std::memcpy(&entries_[index].value, text, length);
        else pending_[pendingCount_++] = {index, text, kAscii, length, addZero};
    }
}

Status EntryCollector::writeValues(FileWriter& out, IfdEntry* into) const {
    for (uint32_t i = 0; i < pendingCount_; ++i) {
        const Pending& p = pending_[i];
        // Taken before the write, while the position is still the value's start.
        into[p.entry].value = out.position();
        if (const Status s = out.writeValues(p.data, p.type, p.count); s != FLT_OK) return s;
        if (p.zeroAfter)
            if (const Status s = out.writeZeros(1); s != FLT_OK) return s;
        // Keeps the next value at an even offset: 4 text bytes and their zero make 5, padded to 6.
        if (const Status s = out.padToEven(); s != FLT_OK) return s;
    }
    return FLT_OK;
}

// ---- The frame ----

Status writeIfdFrame(TiffStream& stream, FileWriter& out, uint32_t entryCount) {
    if (stream.pageKind & PAGE_NEW_FILE) {
        // New files are little-endian; their first IFD follows the header.
        stream.byteOrder = 'I';
        uint8_t header[8] = {'I', 'I'};
        out.encode16(header + 2, stream.version);
        // The position is still the header's own start here, so a header at 0 gives a first IFD at
        // 8.
        out.encode32(header + 4, out.position() + 8);
        if (const Status s = out.write(header, 8); s != FLT_OK) return s;
    }
    stream.ifdOffset = out.position();
    stream.entryCount = static_cast<uint16_t>(entryCount);
    if (const Status s = out.write16(static_cast<uint16_t>(entryCount)); s != FLT_OK) return s;
    // Placeholders only: they hold the directory's length so that values can be written behind it
    // before the real entries are known.
    if (const Status s = out.writeZeros(12 * entryCount); s != FLT_OK) return s;
    return out.write32(stream.nextIfdLink);
}

// ---- Extra tags ----

namespace {

// Tags the builder writes itself or that describe the data layout.
bool isBuilderTag(uint16_t tag) {
    switch (tag) {
    case kNewSubfileType: case kSubfileType: case kImageWidth: case kImageLength: case kBitsPerSample:
    case kCompression: case kPhotometricInterpretation: case kFillOrder: case kDocumentName:
    case kImageDescription: case kMake: case kModel: case kStripOffsets: case kOrientation:
    case kSamplesPerPixel: case kRowsPerStrip: case kStripByteCounts: case kXResolution:
    case kYResolution: case kPlanarConfiguration: case kPageName: case kT4Options:
    case kT6Options: case kResolutionUnit: case kSoftware: case kDateTime: case kArtist:
    case kHostComputer: case kPredictor: case kColorMap: case kTileWidth: case kTileLength:
    case kTileOffsets: case kTileByteCounts: case kExtraSamples: case kYcbcrCoefficients:
    case kYcbcrSubsampling: case kYcbcrPositioning: case kReferenceBlackWhite: case kCopyright:
    case kExifIfd: case kGpsIfd:
        return true;
    default:
        return false;
    }
}

}  // namespace

// A refused tag is left out without an error, so a caller cannot duplicate or contradict what the
// builder writes.
bool isWritableExtraTag(const TagNode& node) {
    if (isBuilderTag(node.tag)) return false;
    return fieldTypeSize(node.type) != 0 && node.count > 0 && node.data != nullptr;
}

uint64_t tagValueBytes(const TagNode& node) {
    return uint64_t(node.count) * fieldTypeSize(node.type);
}

Status countExtraTags(const TagNode* list, uint32_t& accepted) {
    accepted = 0;
    uint32_t seen = 0;
    for (const TagNode* node = list; node; node = node->next) {
        // Counts refused nodes too; otherwise a looping list made only of those would never end.
        if (++seen > kMaxIfdEntries) return FLT_ERR_PARAMETER;
        if (!isWritableExtraTag(*node)) continue;
        if (tagValueBytes(*node) > kMaxHostSize) return FLT_ERR_PARAMETER;
        ++accepted;
    }
    return FLT_OK;
}

Status writeTagEntry(FileWriter& out, IfdEntry& entry, const TagNode& node, int64_t position) {
    const uint64_t bytes = tagValueBytes(node);
    if (bytes > kMaxHostSize) return FLT_ERR_PARAMETER;
    entry = {node.tag, node.type, node.count, 0};
    if (bytes <= 4) {
        // Copied in host order from the first byte on, so a single SHORT fills the first two bytes
        // and the rest stay 0.
        std::memcpy(&entry.value, node.data, static_cast<size_t>(bytes));
        return FLT_OK;
    }
    if (position == kAtEndOfFile) {
        uint32_t end;
        if (const Status s = out.seekToEnd(end); s != FLT_OK) return s;
        // The pad moves the writer, so the position is taken from it afterwards and not from the
        // end found above.
        if (const Status s = out.padToEven(); s != FLT_OK) return s;
    } else {
        // The range check comes before the narrowing cast; a negative position other than
        // kAtEndOfFile is refused here.
        if (position < 0 || position > int64_t(kMaxHostSize)) return FLT_ERR_SEEK;
        out.moveTo(static_cast<uint32_t>(position));
    }
    entry.value = out.position();
    if (const Status s = out.writeValues(node.data, node.type, node.count); s != FLT_OK) return s;
    return out.padToEven();
}

Status prepareIfdImage(const EntryCollector& own, const TagNode* extraTags, uint32_t reserved,
                       IfdImage& image, uint32_t& n) {
    uint32_t extras;
    if (const Status s = countExtraTags(extraTags, extras); s != FLT_OK) return s;
    // The total counts reserved entries as well, so the limit holds for the finished directory.
    n = own.size() + extras + reserved;
    if (n > kMaxIfdEntries) return FLT_ERR_PARAMETER;
    if (!image.allocate(n)) return FLT_ERR_NOMEM;
    // Own entries go first, at their collector indexes, which writeValues relies on.
    std::memcpy(image.entries(), own.entries(), own.size() * sizeof(IfdEntry));
    return FLT_OK;
}

Status writeExtraTagEntries(FileWriter& out, const TagNode* extraTags, IfdEntry* into) {
    for (const TagNode* node = extraTags; node; node = node->next) {
        // The same test as in countExtraTags, so the entries filled match the number the image was
        // sized for.
        if (!isWritableExtraTag(*node)) continue;
        if (const Status s = writeTagEntry(out, *into++, *node, out.position()); s != FLT_OK) return s;
    }
    return FLT_OK;
}

// ---- Sorting ----

namespace {

// Stable insertion of each entry after the last one with a tag not above
// its own; quick on the nearly sorted arrays the builders make.
void insertionSort(IfdEntry* entries, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        const IfdEntry moving = entries[i];
        uint32_t lo = 0, hi = i;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            // Equal tags send the search to the right, which keeps their order. With tags 256,
            // 259, 257 the last one ends at index 1 and 259 moves up.
            if (entries[mid].tag <= moving.tag) lo = mid + 1;
            else hi = mid;
        }
        if (lo == i) continue;
        std::memmove(entries + lo + 1, entries + lo, (i - lo) * sizeof(IfdEntry));
        entries[lo] = moving;
    }
}

// Bottom-up merge sort through a scratch array; stable.
void mergeSort(IfdEntry* entries, IfdEntry* scratch, uint32_t count) {
    IfdEntry* from = entries;
    IfdEntry* to = scratch;
    for (uint32_t width = 1; width < count; width *= 2) {
        for (uint32_t start = 0; start < count; start += 2 * width) {
            // Both bounds are clamped for a short last run: with 5 entries and width 2, the run at
            // 4 has mid and end 5 and is copied alone.
            const uint32_t mid = start + width < count ? start + width : count;
            const uint32_t end = start + 2 * width < count ? start + 2 * width : count;
            uint32_t a = start, b = mid, k = start;
            while (a < mid && b < end) to[k++] = from[b].tag < from[a].tag ? from[b++] : from[a++];
            while (a < mid) to[k++] = from[a++];
            while (b < end) to[k++] = from[b++];
        }
        IfdEntry* t = from;
        from = to;
        to = t;
    }
    // An odd number of passes ends in the scratch array: 65 entries take 7 passes, widths 1 to 64,
    // and are copied back.
    if (from != entries) std::memcpy(entries, from, count * sizeof(IfdEntry));
}

constexpr uint32_t kInsertionSortLimit = 64;

}  // namespace

void sortIfdEntries(IfdEntry* entries, uint32_t count) {
    if (count > kInsertionSortLimit) {
        HostBlock<IfdEntry> scratch;
        // A refused scratch block is no failure: the insertion sort below needs no memory and
        // gives the same order, only more slowly.
        if (scratch.allocate(count)) {
            mergeSort(entries, scratch.get(), count);
            return;
        }
    }
    insertionSort(entries, count);
}

// ---- Orientation ----

uint16_t orientationFromPerspective(int32_t viewPerspective) {
    // The numbers are not the same on both sides: perspective 4, a turn by 90 degrees, becomes
    // Orientation 6. Perspective 6 and unknown values fall to 1, upright.
    switch (viewPerspective) {
    case 1: return 2;
    case 3: return 3;
    case 4: return 6;
    case 5: return 5;
    case 7: return 7;
    case 8: return 8;
    default: return 1;  // 2 is a bitmap stored bottom-up, written top row first
    }
}
