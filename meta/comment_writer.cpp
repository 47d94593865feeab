/*
 * Gathers the store's non-empty texts into edit items on the stack and hands them to one
 * editPageIfd call, so the page's IFD is merged and rewritten once however many texts there are.
 */
#include "meta/comment_writer.h"

#include "host/sizes.h"
#include "meta/comment_catalogue.h"
#include "meta/ifd_edit.h"
#include "tiff/tiff_codes.h"

Status writeComments(const CommentWriteRequest& request) {
    const CommentStore* store = request.commentStore;
    if (!store) return FLT_ERR_PARAMETER;
    EditItem items[kTextCommentCount];
    uint32_t n = 0;
    for (uint32_t id = 0; id < kTextCommentCount; ++id) {
        const uint8_t* text = store->data[id];
        const uint32_t length = store->length[id];
        if (!text || length == 0) continue;
        EditItem& item = items[n++];
        item.zeroAfter = text[length - 1] != 0;
        // Counted in 64 bits because a length of 0xFFFFFFFF plus the added zero would wrap to 0.
        const uint64_t count = uint64_t(length) + (item.zeroAfter ? 1 : 0);
        if (count > kMaxHostSize) return FLT_ERR_PARAMETER;
        item.node = TagNode{kTextCommentTags[id], tiff::kAscii, static_cast<uint32_t>(count), text,
                            nullptr};
    }
    const FileOptions options = request.options;
    return editPageIfd(request.fileName, options.pageNumber, items, n);
}
