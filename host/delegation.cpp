#include "host/delegation.h"

#include "frame/module_state.h"
#include "host/strip_view.h"
#include "tiff/image_descriptor.h"

Status delegateInfo(InfoRequest* request, int32_t handle, const ImageDescriptor& descriptor) {
    const SiblingEntry info = privateSibling().info;
    if (!info) return FLT_ERR_NO_PRIVATE_CODEC;
    if (!descriptor.stripOffsets || !descriptor.stripByteCounts || descriptor.stripCount == 0)
        return FLT_NOT_RECOGNISED;
    return runWithStripView(info, request, handle, descriptor.stripOffsets[0],
                            descriptor.stripByteCounts[0]);
}
