#include "meta/page_deletion.h"

#include <cstdint>

#include "host/file_io.h"
#include "host/file_writer.h"
#include "meta/page_file.h"
#include "save/page_link.h"
#include "tiff/byte_order.h"

namespace {

// The page the walk goes to: the one asked for, or as far as the chain
// goes for the last page (and for numbers no chain can reach).
int32_t walkTarget(uint32_t pageNumber) {
    return pageNumber > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(pageNumber);
}

// The page's own next-IFD link. The last page of the chain links on to
// nothing, whatever its link holds: a link that the walk did not follow
// (out of the file, or back into the chain) must not become a page's.
Status nextLinkOf(const TiffStream& stream, bool lastPage, uint32_t& next) {
    uint8_t raw[4];
    const uint32_t at = stream.ifdOffset + 2 + kEntrySize * uint32_t(stream.entryCount);
    if (const Status s = readAt(stream.handle, at, raw, 4); s != FLT_OK) return s;
    next = lastPage ? 0 : load32(raw, stream.bigEndian());
    return FLT_OK;
}

}  // namespace

Status deletePage(const PageRequest& request) {
    const uint32_t asked = request.pageNumber;
    PageFile file;
    if (const Status s = file.open(request.fileName, HOST_OPEN_READ_WRITE, HOST_MODE_WRITE,
                                   walkTarget(asked), true);
        s != FLT_OK)
        return s;
    const uint32_t pages = file.totalPages();
    if (pages < 2) return FLT_ERR_ONLY_PAGE;
    if (asked != kLastPage && (asked == 0 || asked != file.pageReached())) return FLT_ERR_NO_PAGE;

    const TiffStream& stream = file.stream();
    uint32_t next = 0;
    if (const Status s = nextLinkOf(stream, file.pageReached() == pages, next); s != FLT_OK)
        return s;
    // The other pages are renumbered while the page is still in the chain
    // (the walk steps over it); a failure there leaves it in and is
    // reported, with the counts renumbered so far.
    if (!(request.options.optionFlags & OPT_NO_PAGE_NUMBERS))
        if (const Status s = renumberChain(
                stream, {stream.firstIfdOffset, stream.ifdOffset, next, stream.endPos, -1, -1});
            s != FLT_OK)
            return s;

    FileWriter out(stream.handle, stream.bigEndian());
    if (const Status s = out.patch32(stream.linkPos, next); s != FLT_OK) {
        // A link written in part points nowhere: the old value goes back.
        (void)out.patch32(stream.linkPos, stream.ifdOffset);
        return s;
    }
    return FLT_OK;
}
