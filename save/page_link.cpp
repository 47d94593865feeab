#include "save/page_link.h"

#include "host/file_writer.h"
#include "tiff/visited_offsets.h"

namespace {

// Walks the chain from the first IFD, through the new page (which links on
// to stream.nextIfdLink), and renumbers every other page. Ends at the end
// of the chain, at an IFD already visited, at an IFD that is not an old
// page (at or past the new one), or at the first page whose IFD does not
// fit before the new one. A read, write or seek that fails, or a walk that
// cannot get memory, is returned: the file's page counts are then stale.
Status renumberPages(const TiffStream& stream, const PagePlan& plan) {
    VisitedOffsets visited;
    bool behindNewPage = false;
    // A page inserted first is now where the chain starts.
    uint32_t offset = plan.linkPosition == 4 ? plan.ifdPosition : plan.firstIfd;
    while (offset >= 8) {
        const VisitedOffsets::Insert seen = visited.insert(offset);
        if (seen == VisitedOffsets::Insert::NoMemory) return FLT_ERR_NOMEM;
        if (seen == VisitedOffsets::Insert::Present) return FLT_OK;
        if (offset == plan.ifdPosition) {
            behindNewPage = true;
            offset = stream.nextIfdLink;
            continue;
        }
        if (offset >= plan.ifdPosition - 6) return FLT_OK;
        uint32_t next;
        const Status s = bumpPageNumber(stream, offset, plan.ifdPosition, behindNewPage ? 1 : 0, 1, next);
        if (s == FLT_ERR_FORMAT) return FLT_OK;
        if (s != FLT_OK) return s;
        offset = next;
    }
    return FLT_OK;
}

}  // namespace

Status linkNewPage(const TiffStream& stream, const PagePlan& plan) {
    if (plan.newFile) return FLT_OK;
    FileWriter out(stream.handle, stream.bigEndian());
    if (const Status s = out.patch32(plan.linkPosition, plan.ifdPosition); s != FLT_OK) {
        // A link written in part points nowhere: the old value goes back.
        (void)out.patch32(plan.linkPosition, plan.oldLink);
        return s;
    }
    return plan.renumber ? renumberPages(stream, plan) : FLT_OK;
}
