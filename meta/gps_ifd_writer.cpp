/*
 * Counting and writing share one collection step, so the number gpsEntryCount reports matches the
 * entries writeGpsIfd writes for the same store.
 */
#include "meta/gps_ifd_writer.h"

#include "meta/comment_catalogue.h"
#include "meta/exif_directory.h"

namespace {

// The qualifying items in id order; answers how many.
uint32_t collectGpsItems(const CommentStore* store, DirectoryItem* items) {
    uint32_t n = 0;
    for (uint32_t id = CMT_GPS_VERSION_ID; id <= CMT_GPS_DEST_DISTANCE; ++id)
        if (qualifyingComment(store, id, items[n])) ++n;
    return n;
}

}  // namespace

uint32_t gpsEntryCount(const CommentStore* store) {
    DirectoryItem items[kGpsCommentCount];
    return collectGpsItems(store, items);
}

Status writeGpsIfd(FileWriter& out, const CommentStore* store) {
    DirectoryItem items[kGpsCommentCount];
    const uint32_t n = collectGpsItems(store, items);
    // Leaves before writeDirectory, which would otherwise write a directory with an entry count of
    // 0.
    if (n == 0) return FLT_NOT_RECOGNISED;
    return writeDirectory(out, items, n);
}
