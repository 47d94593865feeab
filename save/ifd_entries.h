// The tools every directory writer shares: the in-memory image of an IFD
// (count, entries, next-IFD link, written in one piece), the frame that
// reserves an IFD's place, the caller's extra tags and their values, the
// entry sort and the host's view perspective as an Orientation. The page
// IFD builder, the reduced IFD, the Exif and GPS directories and in-place
// tag editing all build on them.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/host_block.h"
#include "host/save_requests.h"
#include "tiff/tiff_stream.h"

// The most entries an IFD can hold: its count is 16 bits.
constexpr uint32_t kMaxIfdEntries = 0xFFFF;

// Bytes an IFD of n entries takes: count, entries, next-IFD link.
constexpr uint32_t ifdBytes(uint32_t entryCount) { return 2 + 12 * entryCount + 4; }

// One IFD as it goes into the file: a host block that holds the entry
// count, the entries and the next-IFD link back to back, so the whole
// directory is one write. The entries are filled in host order.
class IfdImage {
public:
    // Room for n entries, cleared; false when the host refuses the block.
    [[nodiscard]] bool allocate(uint32_t entryCount);
    IfdEntry* entries() const;
    uint32_t capacity() const { return capacity_; }

    // Writes the first `count` entries as the directory at `position`, with
    // `nextIfd` as its link. The entries are converted to the file's byte
    // order in place on the way (for a big-endian file), so they are not
    // host order any more afterwards.
    [[nodiscard]] Status writeAt(FileWriter& out, uint32_t position, uint32_t count,
                                 uint32_t nextIfd);

private:
    HostBlock<uint32_t> block_;
    uint32_t capacity_ = 0;
};

// Reserves a page IFD of n entries at the writer's position: for a file
// created by this call (page kind PAGE_NEW_FILE) first the 8-byte header
// whose first-IFD offset is the IFD right behind it; then the entry count,
// n cleared entries and the stream's nextIfdLink. Sets the stream's
// ifdOffset and entryCount; the writer is left where values may follow.
[[nodiscard]] Status writeIfdFrame(TiffStream& stream, FileWriter& out, uint32_t entryCount);

// Whether a caller's extra tag is written: not a tag the builder owns or
// one that describes the data layout, a type of 1..12, at least one value
// and data to take them from.
bool isWritableExtraTag(const TagNode& node);

// The bytes of a tag's values (count x type size), in 64 bits.
uint64_t tagValueBytes(const TagNode& node);

// Walks the caller's list: FLT_ERR_PARAMETER when an accepted tag's values
// are larger than a host size or the list holds more tags than an IFD can
// (a list that links back on itself ends up there too); otherwise FLT_OK
// and the number of tags that will be written.
[[nodiscard]] Status countExtraTags(const TagNode* list, uint32_t& accepted);

// Position argument of writeTagEntry: the end of the file.
constexpr int64_t kAtEndOfFile = -1;

// Fills the entry from the node. Values of 4 bytes or less sit in the
// entry, left-justified; longer ones are written at `position` (or at the
// end of the file, made even with a pad byte first) in the file's byte
// order, followed by a pad byte when their length is odd, and the entry
// holds their position. The writer is left after what was written.
[[nodiscard]] Status writeTagEntry(FileWriter& out, IfdEntry& entry, const TagNode& node,
                                   int64_t position);

// The entries a writer makes itself (a fixed, small number) while it
// decides them, and for those whose values do not fit their entry, where
// the values come from, so that the values can be written once the IFD's
// size and so the value area's start are known.
class EntryCollector {
public:
    static constexpr uint32_t kCapacity = 48;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // An entry whose value is given; answers its index.
    uint32_t add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
    // An entry of count values of the type at `data` (host order): held in
    // the entry when they fit 4 bytes, else written later by writeValues,
    // in the order added. The data must outlive the collector's use.
    uint32_t addValues(uint16_t tag, uint16_t type, uint32_t count, const void* data);
    // The present text comments 0..9 of the store, in the given order of
    // ids, as ASCII entries of their stored length, one longer for a text
    // stored without its terminating zero (which it then gets).
    void addTextComments(const CommentStore* store, const uint32_t* ids, uint32_t n);

    uint32_t size() const { return n_; }
    const IfdEntry* entries() const { return entries_; }

    // Writes the pending values from the writer's position, each followed
    // by a pad byte when its length is odd, and puts their positions into
    // the same entries of `into` (the IFD's entry array, which begins with
    // a copy of these).
    [[nodiscard]] Status writeValues(FileWriter& out, IfdEntry* into) const;

private:
    struct Pending {
        uint32_t entry;
        const void* data;
        uint16_t type;
        uint32_t count;
        bool zeroAfter;  // a text's terminating zero, written after its bytes
    };
    IfdEntry entries_[kCapacity];
    uint32_t n_ = 0;
    Pending pending_[kCapacity];
    uint32_t pendingCount_ = 0;
};

// The entry array of an IFD that holds the writer's own entries, then the
// caller's accepted extra tags, then `reserved` entries filled later: the
// image is allocated and starts with a copy of the own entries; `n` is the
// total. FLT_ERR_PARAMETER for extra tags an IFD cannot hold, FLT_ERR_NOMEM.
[[nodiscard]] Status prepareIfdImage(const EntryCollector& own, const TagNode* extraTags,
                                     uint32_t reserved, IfdImage& image, uint32_t& n);

// Writes the values of the accepted extra tags, in list order, from the
// writer's position, and fills their entries (from `into` on).
[[nodiscard]] Status writeExtraTagEntries(FileWriter& out, const TagNode* extraTags, IfdEntry* into);

// Orders entries by ascending tag; entries with the same tag keep their
// order (a strict weak order, so the sort is well defined).
void sortIfdEntries(IfdEntry* entries, uint32_t count);

// The Orientation written for a host view perspective.
uint16_t orientationFromPerspective(int32_t viewPerspective);
