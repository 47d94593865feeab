/*
 * Makes a written page reachable by patching one 32-bit link, then corrects the PageNumber entries
 * of the other pages. linkNewPage sets the link first, so renumberChain walks the finished chain
 * and steps over the new IFD.
 */
#include "save/page_link.h"

#include "host/file_writer.h"
#include "tiff/visited_offsets.h"

Status renumberChain(const TiffStream& stream, const ChainRenumbering& walk) {
    VisitedOffsets visited;
    bool behindSkipped = false;
    uint32_t offset = walk.start;
    // Offsets below 8 fall inside the file header; 0 is the normal end.
    while (offset >= 8) {
        const VisitedOffsets::Insert seen = visited.insert(offset);
        if (seen == VisitedOffsets::Insert::NoMemory) return FLT_ERR_NOMEM;
        if (seen == VisitedOffsets::Insert::Present) return FLT_OK;
        // Must come before the limit test: linkNewPage passes the new IFD as both skipped and
        // limit.
        if (offset == walk.skipped) {
            behindSkipped = true;
            offset = walk.skippedNext;
            continue;
        }
        if (uint64_t(offset) + 6 >= walk.limit) return FLT_OK;
        uint32_t next;
        const Status s = bumpPageNumber(stream, offset, walk.limit, behindSkipped ? walk.pageDelta : 0,
                                        walk.countDelta, next);
        if (s == FLT_ERR_FORMAT) return FLT_OK;  // an IFD that does not fit before the limit
        if (s != FLT_OK) return s;
        offset = next;
    }
    return FLT_OK;
}

Status linkNewPage(const TiffStream& stream, const PagePlan& plan) {
    if (plan.newFile) return FLT_OK;
    FileWriter out(stream.handle, stream.bigEndian());
    if (const Status s = out.patch32(plan.linkPosition, plan.ifdPosition); s != FLT_OK) {
        // A link written in part points nowhere: the old value goes back.
        (void)out.patch32(plan.linkPosition, plan.oldLink);
        return s;
    }
    // A page inserted first is now where the chain starts.
    if (!plan.renumber) return FLT_OK;
    // Position 4 is the header's first-IFD field, so there the walk starts at the new page.
    return renumberChain(stream, {plan.linkPosition == 4 ? plan.ifdPosition : plan.firstIfd,
                                  plan.ifdPosition, stream.nextIfdLink, plan.ifdPosition, 1, 1});
}
