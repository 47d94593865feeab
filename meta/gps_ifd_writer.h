// The GPS directory of a page saved with Exif data: comment ids 41..67 in
// id order (which is tag order 0..26), each one whose stored value has the
// catalogue's size (or any size, for GPSSatellites and GPSMapDatum).
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/save_requests.h"

// How many GPS entries the store gives; 0 means no GPS directory.
uint32_t gpsEntryCount(const CommentStore* store);

// Writes the directory at the writer's position; on success the writer is
// after its last value. 0 when no value qualifies (nothing written, the
// position unchanged); else FLT_OK, FLT_ERR_NOMEM, FLT_ERR_SEEK or
// FLT_ERR_WRITE.
[[nodiscard]] Status writeGpsIfd(FileWriter& out, const CommentStore* store);
