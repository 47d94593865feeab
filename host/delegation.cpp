/*
 * Passes a page on to the private sibling's info or load entry, which sees the first strip as a
 * file through runWithStripView(). Both public functions differ only in the entry they pick.
 */
#include "host/delegation.h"

#include "frame/module_state.h"
#include "host/strip_view.h"
#include "tiff/image_descriptor.h"

namespace {

// Runs the sibling entry with the view of the page's first strip.
Status delegate(SiblingEntry entry, void* request, int32_t handle,
                const ImageDescriptor& descriptor) {
    // Checked first, so a missing entry is reported even for a page without strips.
    if (!entry) return FLT_ERR_NO_PRIVATE_CODEC;
    // Guards the reads of element 0 below.
    if (!descriptor.stripOffsets || !descriptor.stripByteCounts || descriptor.stripCount == 0)
        return FLT_NOT_RECOGNISED;
    return runWithStripView(entry, request, handle, descriptor.stripOffsets[0],
                            descriptor.stripByteCounts[0]);
}

}  // namespace

Status delegateInfo(InfoRequest* request, int32_t handle, const ImageDescriptor& descriptor) {
    return delegate(privateSibling().info, request, handle, descriptor);
}

Status delegateLoad(LoadRequest* request, int32_t handle, const ImageDescriptor& descriptor) {
    return delegate(privateSibling().load, request, handle, descriptor);
}
