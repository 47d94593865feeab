#include "save/write_opener.h"

#include "host/file_writer.h"
#include "host/file_io.h"
#include "host/records.h"
#include "host/save_requests.h"
#include "save/ifd_entries.h"
#include "save/page_kind.h"
#include "tiff/byte_order.h"
#include "tiff/tiff_codes.h"
#include "tiff/page_opening.h"

namespace {

// "Not a TIFF file": the existing file is replaced by a new one.
constexpr Status kNotTiff = FLT_NOT_RECOGNISED;

// A page asked for at the end of the file is neither inserted nor replaced.
uint32_t effectiveFlags(const OpenRequest& request) {
    if (request.conversionFlags & CONV_APPEND)
        return request.optionFlags & ~(OPT_REPLACE_PAGE | OPT_INSERT_PAGE);
    return request.optionFlags;
}

Status createNewFile(const OpenRequest& request, TiffStream& stream, PagePlan& plan) {
    stream = TiffStream{};
    stream.handle = hostOpen(request.fileName, HOST_OPEN_CREATE, HOST_MODE_WRITE);
    if (stream.handle < 0) return FLT_ERR_CREATE;
    stream.byteOrder = 'I';
    stream.version = request.version;
    stream.pageKind = PAGE_NEW_FILE;
    stream.pageTotal = 1;
    plan = PagePlan{};
    plan.newFile = true;
    plan.ifdPosition = 8;
    return FLT_OK;
}

// What an existing file is to a save: kNotTiff without a TIFF signature
// ("II" or "MM" and the version word 42 or 12622), which alone lets it be
// replaced; FLT_ERR_FORMAT for a TIFF file whose first IFD does not lie
// whole inside it; FLT_OK for a chain to add a page to.
Status classifyExisting(int32_t handle, uint32_t size) {
    if (size < 8) return kNotTiff;
    uint8_t header[8];
    if (const Status s = readAt(handle, 0, header, 8); s != FLT_OK) return s;
    if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return kNotTiff;
    const bool big = header[0] == 'M';
    const uint16_t version = load16(header + 2, big);
    if (version != tiff::kVersion && version != tiff::kVariantVersion) return kNotTiff;
    const uint32_t first = load32(header + 4, big);
    if (first < 8 || uint64_t(first) + 2 > size) return FLT_ERR_FORMAT;
    uint8_t count[2];
    if (const Status s = readAt(handle, first, count, 2); s != FLT_OK) return s;
    return uint64_t(first) + ifdBytes(load16(count, big)) > size ? FLT_ERR_FORMAT : FLT_OK;
}

// The stream at page `page` of the chain (the last page when the chain ends
// first), walked from the first IFD.
Status walkToPage(int32_t handle, uint32_t page, TiffStream& stream) {
    OpenedPage opened;
    const Status status = openChainAt(handle, int32_t(page), opened);
    if (status == FLT_OK) stream = opened.stream;
    return status;
}

// Position of the next-IFD link of the IFD the stream describes.
uint32_t linkOfCurrent(const TiffStream& stream) {
    return stream.ifdOffset + 2 + 12 * uint32_t(stream.entryCount);
}

// Decides where the page goes in an existing TIFF file: the header and
// the whole chain are read (a first IFD out of reach is FLT_ERR_FORMAT).
Status planPlacement(const OpenRequest& request, TiffStream& stream, PagePlan& plan) {
    const uint32_t flags = effectiveFlags(request);
    const int32_t handle = stream.handle;
    OpenedPage counted;
    if (const Status s = openChainAt(handle, 1, counted, true); s != FLT_OK) return s;
    const uint32_t pages = counted.totalPages;
    const uint32_t firstIfd = counted.stream.firstIfdOffset;

    const bool placed = flags & (OPT_REPLACE_PAGE | OPT_INSERT_PAGE);
    uint32_t k = pages;  // pages before the new one
    if (placed && request.pageNumber > 1 && uint32_t(request.pageNumber) - 1 < pages)
        k = uint32_t(request.pageNumber) - 1;
    else if (placed && request.pageNumber <= 1)
        k = 0;
    // A replace beyond the last page adds a page.
    const bool replacing = (flags & OPT_REPLACE_PAGE) && k < pages;

    plan.firstIfd = firstIfd;
    stream = counted.stream;
    uint32_t next;  // the page that will follow the new one
    if (k == pages) {
        // The new page follows the last one.
        if (const Status s = walkToPage(handle, pages, stream); s != FLT_OK) return s;
        plan.linkPosition = linkOfCurrent(stream);
        next = 0;
    } else if (k == 0) {
        plan.linkPosition = 4;
        next = firstIfd;
    } else {
        if (const Status s = walkToPage(handle, k + 1, stream); s != FLT_OK) return s;
        plan.linkPosition = stream.linkPos;
        next = stream.ifdOffset;
    }
    if (replacing) {
        // The new page takes over the replaced page's own link.
        next = 0;
        if (k + 2 <= pages) {
            TiffStream after;
            if (const Status s = walkToPage(handle, k + 2, after); s != FLT_OK) return s;
            next = after.ifdOffset;
        }
    }

    uint8_t link[4];
    if (const Status s = readAt(stream.handle, plan.linkPosition, link, 4); s != FLT_OK) return s;
    plan.oldLink = load32(link, stream.bigEndian());
    plan.renumber = !(flags & OPT_NO_PAGE_NUMBERS) && !replacing;
    stream.nextIfdLink = next;
    stream.pagesBefore = k;
    stream.pageTotal = replacing ? pages : pages + 1;
    return FLT_OK;
}

// Plans the page in the open existing file and makes room for it at the
// end: an odd-length file gets one pad byte, so the new IFD starts even.
Status openExisting(const OpenRequest& request, TiffStream& stream, PagePlan& plan) {
    uint32_t size;
    if (const Status s = measureFile(stream.handle, size); s != FLT_OK) return s;
    if (const Status s = classifyExisting(stream.handle, size); s != FLT_OK) return s;
    if (const Status s = planPlacement(request, stream, plan); s != FLT_OK) return s;
    stream.endPos = size;

    uint32_t end = stream.endPos;
    if (end % 2 != 0) {
        FileWriter out(stream.handle, stream.bigEndian(), end);
        if (const Status s = out.writeZeros(1); s != FLT_OK) return s;
        ++end;
    }
    plan.newFile = false;
    plan.ifdPosition = end;
    stream.endPos = stream.entryPos = end;
    stream.pageKind = 0;
    return FLT_OK;
}

}  // namespace

Status openForWrite(const OpenRequest& request, TiffStream& stream, PagePlan& plan) {
    const bool placed = effectiveFlags(request) & (OPT_REPLACE_PAGE | OPT_INSERT_PAGE);
    if (request.pageNumber <= 1 && !(request.conversionFlags & CONV_APPEND) && !placed)
        return createNewFile(request, stream, plan);

    stream = TiffStream{};
    stream.handle = hostOpen(request.fileName, HOST_OPEN_READ_WRITE, HOST_MODE_WRITE);
    if (stream.handle < 0) {
        // A file that is there but refuses writing is not ours to truncate.
        const int32_t probe = hostOpen(request.fileName, HOST_OPEN_READ, HOST_MODE_WRITE);
        if (probe >= 0) {
            hostClose(probe);
            return FLT_ERR_OPEN;
        }
        return createNewFile(request, stream, plan);
    }
    const Status status = openExisting(request, stream, plan);
    if (status == FLT_OK) return FLT_OK;
    hostClose(stream.handle);
    stream.handle = -1;
    return status == kNotTiff ? createNewFile(request, stream, plan) : status;
}

Status bumpPageNumber(const TiffStream& stream, uint32_t ifdOffset, uint32_t limit,
                      int32_t pageDelta, int32_t countDelta, uint32_t& nextIfd) {
    const bool big = stream.bigEndian();
    uint8_t raw[2];
    if (const Status s = readAt(stream.handle, ifdOffset, raw, 2); s != FLT_OK) return s;
    const uint32_t n = load16(raw, big);
    if (int64_t(limit) - int64_t(ifdOffset) - 6 < int64_t(12) * n) return FLT_ERR_FORMAT;

    // The entries in pieces, so a large IFD needs no block of its own; only
    // the first PageNumber entry counts.
    constexpr uint32_t kPiece = 64;
    IfdEntry entries[kPiece];
    bool found = false;
    for (uint32_t first = 0; first < n && !found; first += kPiece) {
        const uint32_t count = n - first < kPiece ? n - first : kPiece;
        const uint32_t at = ifdOffset + 2 + 12 * first;
        if (const Status s = readAt(stream.handle, at, entries, 12 * count); s != FLT_OK) return s;
        for (uint32_t i = 0; i < count; ++i) {
            IfdEntry& e = entries[i];
            if (big) swapEntryFromFile(e);
            if (e.tag != tiff::kPageNumber) continue;
            found = true;
            if (e.type == tiff::kShort && e.count == 2) {
                auto bump = [](int64_t value, int32_t delta) {
                    const int64_t sum = value + delta;
                    return static_cast<uint16_t>(sum < 0 ? 0 : sum > 0xFFFF ? 0xFFFF : sum);
                };
                const uint16_t page = bump(e.value & 0xFFFF, pageDelta);
                const uint16_t total = (e.value >> 16) == 0 ? 0 : bump(e.value >> 16, countDelta);
                FileWriter out(stream.handle, big);
                uint8_t values[4];
                out.encode16(values, page);
                out.encode16(values + 2, total);
                if (const Status s = out.writeAt(at + 12 * i + 8, values, 4); s != FLT_OK) return s;
            }
            break;
        }
    }
    uint8_t link[4];
    if (const Status s = readAt(stream.handle, ifdOffset + 2 + 12 * n, link, 4); s != FLT_OK)
        return s;
    nextIfd = load32(link, big);
    return FLT_OK;
}
