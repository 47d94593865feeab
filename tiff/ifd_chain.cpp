// The walk along the chain of IFDs.
#include "host/host_file.h"
#include "tiff/byte_order.h"
#include "tiff/tiff_header.h"
#include "tiff/visited_offsets.h"

namespace {

// Reads the entry count of the IFD at `offset`; false on a failed seek or
// a short read, with `status` saying which.
bool readEntryCount(const TiffStream& stream, uint32_t offset, uint16_t& count, Status& status) {
    uint8_t raw[2];
    if (!seekTo(stream.handle, offset)) {
        status = FLT_ERR_SEEK;
        return false;
    }
    if (!readExact(stream.handle, raw, 2)) {
        status = FLT_ERR_READ;
        return false;
    }
    count = load16(raw, stream.bigEndian());
    return true;
}

// The chain ends at the current IFD: back to its first entry.
Status stayOnCurrent(const TiffStream& stream, uint32_t entryPos) {
    return seekTo(stream.handle, entryPos) ? FLT_OK : FLT_ERR_SEEK;
}

}  // namespace

Status seekToPage(TiffStream& stream, uint32_t& page, uint32_t& entryPos) {
    const uint32_t wanted = page;
    page = 1;
    if (wanted < 2) return FLT_OK;

    VisitedOffsets visited;
    if (visited.insert(stream.ifdOffset) == VisitedOffsets::Insert::NoMemory) return FLT_ERR_NOMEM;

    for (;;) {
        // The current IFD's next-IFD link follows its entries.
        const uint64_t linkAt = uint64_t(entryPos) + uint64_t(kEntrySize) * stream.entryCount;
        if (linkAt > 0x7FFFFFFFu || !seekTo(stream.handle, static_cast<uint32_t>(linkAt)))
            return FLT_ERR_SEEK;
        uint8_t raw[4];
        if (!readExact(stream.handle, raw, 4)) return FLT_ERR_READ;
        const uint32_t link = load32(raw, stream.bigEndian());
        if (link < 8) return stayOnCurrent(stream, entryPos);

        switch (visited.insert(link)) {
        case VisitedOffsets::Insert::Present: return stayOnCurrent(stream, entryPos);
        case VisitedOffsets::Insert::NoMemory: return FLT_ERR_NOMEM;
        case VisitedOffsets::Insert::Added: break;
        }

        uint16_t count;
        Status status;
        if (!readEntryCount(stream, link, count, status)) return status;
        // An IFD that cannot fit in the file can only be passed over by
        // reading beyond the end: the chain ends before it unless it is
        // the page asked for, whose interpretation then reports it.
        const bool lastWanted = page + 1 >= wanted;
        if (!lastWanted && uint64_t(link) + ifdByteSize(count) > stream.endPos)
            return stayOnCurrent(stream, entryPos);

        stream.entryCount = count;
        stream.ifdOffset = link;
        stream.linkPos = static_cast<uint32_t>(linkAt);
        entryPos = link + 2;
        stream.entryPos = entryPos;
        ++page;
        if (page >= wanted) return FLT_OK;
    }
}
