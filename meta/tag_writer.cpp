/*
 * Checks the caller's whole tag list, copies its nodes into an array of edit items and applies
 * them to the page's IFD in one call.
 */
#include "meta/tag_writer.h"

#include <new>

#include "host/host_block.h"
#include "meta/ifd_edit.h"
#include "save/ifd_entries.h"

Status writeTags(const TagWriteRequest& request) {
    TagNode* const list = request.tagList;
    uint32_t n = 0;
    // This pass bounds the list at 65535 nodes, so the second pass ends and fits the array.
    for (const TagNode* node = list; node; node = node->next) {
        if (++n > kMaxIfdEntries || !isWritableValue(*node)) return FLT_ERR_PARAMETER;
    }
    HostBlock<EditItem> items;
    if (n > 0 && !items.allocate(n)) return FLT_ERR_NOMEM;
    uint32_t k = 0;
    for (const TagNode* node = list; node; node = node->next, ++k) {
        EditItem* item = new (&items[k]) EditItem{};
        item->node = *node;
        // The array gives the order now; the copy keeps no link into the caller's list.
        item->node.next = nullptr;
    }
    const FileOptions options = request.options;
    return editPageIfd(request.fileName, options.pageNumber, items.get(), n);
}
