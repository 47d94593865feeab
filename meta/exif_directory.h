// What the Exif and GPS directory writers share: the values of the host's
// comment store that qualify for a directory, and the writing of a
// directory with its values right behind it.
//
// Layout at the position P where a directory is written:
//
//   P            entry count n (2 bytes)
//   P + 2        n entries of 12 bytes, ascending by tag
//   P + 2 + 12n  next-IFD offset, always 0 (4 bytes)
//   P + 6 + 12n  the values longer than 4 bytes, in entry order, each
//                padded to an even length
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/save_requests.h"

// One entry of a directory: its values, in host order.
struct DirectoryItem {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    const void* data;
};

// The item for comment id `id` when the store holds a value that
// qualifies: its stored length is the catalogue's byte size, or the
// catalogue takes any size (the count is then the length in values of the
// type, and a value too short for one value does not qualify).
bool qualifyingComment(const CommentStore* store, uint32_t id, DirectoryItem& item);

// Writes the n items as a directory at the writer's position; the writer
// is left after the last value. FLT_ERR_NOMEM, FLT_ERR_SEEK, FLT_ERR_WRITE.
[[nodiscard]] Status writeDirectory(FileWriter& out, const DirectoryItem* items, uint32_t n);
