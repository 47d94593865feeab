// The walk along the chain of IFDs.
#include "host/file_io.h"
#include "tiff/byte_order.h"
#include "tiff/ifd_values.h"
#include "tiff/tiff_header.h"
#include "tiff/visited_offsets.h"

namespace {

// An IFD of the chain as the walk knows it: where it is, its entry count,
// the link that points to it, and its own next-IFD link once read.
struct ChainIfd {
    uint32_t offset;
    uint16_t entryCount;
    uint32_t linkPos;    // the 4-byte link that points to this IFD
    uint32_t next;       // this IFD's next-IFD link, when nextKnown
    bool nextKnown;
};

uint32_t linkPositionOf(const ChainIfd& ifd) {
    return static_cast<uint32_t>(ifd.offset + 2 + uint64_t(kEntrySize) * ifd.entryCount);
}

// One read at the IFD's offset: its count and, when the block reaches it,
// its link. `fits` tells whether the whole IFD lies inside the file.
Status readIfdHead(const TiffStream& stream, ChainIfd& ifd, bool& fits) {
    uint8_t block[ifdByteSize(kWalkEntries)];
    const uint64_t inFile = uint64_t(stream.endPos) - ifd.offset;
    const uint32_t n = static_cast<uint32_t>(inFile < sizeof block ? inFile : sizeof block);
    const Status status = readAt(stream.handle, ifd.offset, block, n);
    if (status != FLT_OK) return status;
    const bool big = stream.bigEndian();
    ifd.entryCount = load16(block, big);
    fits = fitsInFile(stream, ifd.offset, ifdByteSize(ifd.entryCount));
    const uint64_t linkAt = 2 + uint64_t(kEntrySize) * ifd.entryCount;
    ifd.nextKnown = fits && linkAt + 4 <= n;
    if (ifd.nextKnown) ifd.next = load32(block + linkAt, big);
    return FLT_OK;
}

// The next-IFD link of an IFD that lies inside the file.
Status readNextLink(const TiffStream& stream, ChainIfd& ifd) {
    if (ifd.nextKnown) return FLT_OK;
    uint8_t raw[4];
    const Status status = readAt(stream.handle, linkPositionOf(ifd), raw, 4);
    if (status != FLT_OK) return status;
    ifd.next = load32(raw, stream.bigEndian());
    ifd.nextKnown = true;
    return FLT_OK;
}

// Whether a link can lead to a further IFD: at least 8, inside the file.
bool linkLeadsOn(const TiffStream& stream, uint32_t link) {
    return link >= 8 && link <= kMaxHostSize && fitsInFile(stream, link, 2);
}

void makeCurrent(TiffStream& stream, const ChainIfd& ifd) {
    stream.ifdOffset = ifd.offset;
    stream.entryCount = ifd.entryCount;
    stream.entryPos = ifd.offset + 2;
    stream.linkPos = ifd.linkPos;
}

}  // namespace

Status seekToPage(TiffStream& stream, uint32_t& page, uint32_t* total) {
    const uint32_t wanted = page < 1 ? 1 : page;
    ChainIfd current = {stream.firstIfdOffset, stream.entryCount, 4, 0, false};
    if (stream.ifdOffset != stream.firstIfdOffset) {
        bool fits = false;
        const Status status = readIfdHead(stream, current, fits);
        if (status != FLT_OK) return status;
    }
    ChainIfd reached = current;
    uint32_t reachedPage = 1;
    uint32_t pages = 1;
    if (wanted == 1 && !total) {
        makeCurrent(stream, reached);
        page = 1;
        return FLT_OK;
    }

    VisitedOffsets visited;
    if (visited.insert(current.offset) == VisitedOffsets::Insert::NoMemory) return FLT_ERR_NOMEM;
    // An IFD that the file ends inside has no link to follow.
    while (fitsInFile(stream, current.offset, ifdByteSize(current.entryCount))) {
        Status status = readNextLink(stream, current);
        if (status != FLT_OK) return status;
        const uint32_t link = current.next;
        if (!linkLeadsOn(stream, link)) break;
        const VisitedOffsets::Insert seen = visited.insert(link);
        if (seen == VisitedOffsets::Insert::NoMemory) return FLT_ERR_NOMEM;
        if (seen == VisitedOffsets::Insert::Present) break;

        ChainIfd next = {link, 0, linkPositionOf(current), 0, false};
        bool fits = false;
        status = readIfdHead(stream, next, fits);
        if (status != FLT_OK) return status;
        if (!fits) break;
        current = next;
        ++pages;
        if (pages <= wanted) {
            reached = current;
            reachedPage = pages;
        }
        if (pages >= wanted && !total) break;
    }
    makeCurrent(stream, reached);
    page = reachedPage;
    if (total) *total = pages;
    return FLT_OK;
}
