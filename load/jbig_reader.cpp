/*
 * Lends the reader's target and callback to the host's request while the JBIG sibling decodes the
 * first strip, then puts the host's own values back before returning the sibling's status.
 */
#include "load/jbig_reader.h"

#include "frame/module_state.h"
#include "host/strip_view.h"
#include "tiff/tiff_codes.h"

Status readJbig(LoadRequest& request, const PageReader& reader) {
    // Tested before anything is changed, so a missing sibling leaves both the request and the
    // target as they were.
    const SiblingEntry load = jbigSibling().load;
    if (!load) return FLT_ERR_NO_JBIG_CODEC;
    const ImageDescriptor& d = *reader.descriptor;
    reader.target->viewPerspective = static_cast<int32_t>(d.orientationCode);
    if (d.fillOrder != tiff::kMsbFirst) request.options.optionFlags |= OPT_REVERSED_BITS;

    HostBitmap* const hostBitmap = request.bitmap;
    const RowCallback hostCallback = request.rowCallback;
    request.bitmap = reader.target;
    request.rowCallback = reader.callback;
    // The driver made sure the page has a first strip.
    const Status status = runWithStripView(load, &request, reader.handle, reader.stripOffsets[0],
                                           reader.stripByteCounts[0]);
    request.bitmap = hostBitmap;
    request.rowCallback = hostCallback;
    return status;
}
