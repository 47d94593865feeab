#include "save/page_link.h"

#include "host/file_writer.h"
#include "tiff/visited_offsets.h"

namespace {

// Walks the chain from the first IFD, through the new page (which links on
// to stream.nextIfdLink), and renumbers every other page. Ends at the end
// of the chain, at an IFD already visited, at an IFD that is not an old
// page (at or past the new one), or at the first page it cannot handle.
void renumberPages(const TiffStream& stream, const PagePlan& plan) {
    VisitedOffsets visited;
    bool behindNewPage = false;
    // A page inserted first is now where the chain starts.
    uint32_t offset = plan.linkPosition == 4 ? plan.ifdPosition : plan.firstIfd;
    while (offset >= 8) {
        if (visited.insert(offset) != VisitedOffsets::Insert::Added) return;
        if (offset == plan.ifdPosition) {
            behindNewPage = true;
            offset = stream.nextIfdLink;
            continue;
        }
        if (offset >= plan.ifdPosition - 6) return;
        uint32_t next;
        if (bumpPageNumber(stream, offset, plan.ifdPosition, behindNewPage ? 1 : 0, 1, next) != FLT_OK)
            return;
        offset = next;
    }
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
    if (plan.renumber) renumberPages(stream, plan);
    return FLT_OK;
}
