// savePrivatePage: the reduced IFD, and the private sibling's own file as
// the page's one strip.
#include "frame/module_state.h"
#include "qxtif/host_kernel.h"
#include "save/delegated_pages.h"
#include "save/page_link.h"
#include "save/sibling_strip.h"
#include "save/strip_finalisation.h"
#include "save/write_opener.h"
#include "tiff/tiff_codes.h"

namespace {

// Writes the directory, then the sibling's data at endPos, then the real byte count. Linking comes
// last, so every earlier failure returns before linkNewPage runs.
Status writePrivatePage(SaveRequest& request, TiffStream& stream, const PagePlan& plan) {
    FileWriter out(stream.handle, stream.bigEndian(), stream.endPos);
    if (const Status s = writePrivateIfd(stream, out, tiff::kPrivateB, request.comments,
                                         request.extraTags);
        s != FLT_OK)
        return s;
    // Kept because finaliseStrips needs to find the directory again after the sibling's data is
    // written.
    const uint32_t ifdPosition = stream.ifdOffset;
    uint32_t bytes;
    if (const Status s = saveThroughSibling(privateSibling().save, request, out, stream.endPos, bytes);
        s != FLT_OK)
        return s;
    // (FLT_NOT_RECOGNISED: the header just written cannot be read back.)
    if (const Status s = finaliseStrips(stream.handle, &bytes, 1, ifdPosition); s != FLT_OK)
        return s == FLT_NOT_RECOGNISED ? FLT_ERR_READ : s;
    return linkNewPage(stream, plan);
}

}  // namespace

// When openForSave fails, nothing is closed here. Once it succeeds, the handle is closed whatever
// writePrivatePage returns, and that status is the result.
Status savePrivatePage(SaveRequest& request) {
    TiffStream stream;
    PagePlan plan;
    if (const Status s = openForSave(request, tiff::kVersion, stream, plan); s != FLT_OK) return s;
    const Status status = writePrivatePage(request, stream, plan);
    hostClose(stream.handle);
    return status;
}
