/*
 * Hands one strip to a sibling's save and counts everything from `base` to the file's end as that
 * strip, so nothing else may follow `base`.
 */
#include "save/sibling_strip.h"

#include "host/strip_view.h"

Status saveThroughSibling(SiblingEntry save, SaveRequest& request, FileWriter& out, uint32_t base,
                          uint32_t& bytes) {
    const int32_t result = runWithStripView(save, &request, out.handle(), base, kNoViewLength);
    if (result != FLT_OK) return result;
    uint32_t end;
    if (const Status s = out.seekToEnd(end); s != FLT_OK) return s;
    if (end < base) return FLT_ERR_WRITE;
    bytes = end - base;
    return FLT_OK;
}
