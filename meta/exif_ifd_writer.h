// The Exif directory of a page saved with Exif data: the qualifying values
// of the host's comment store in ascending tag order, plus the fixed values
// every Exif directory carries (ExifVersion "0200", FlashpixVersion "0100",
// ColorSpace 1, and FocalPlaneResolutionUnit 2 beside a focal-plane
// resolution).
#pragma once

#include "frame/status.h"
#include "host/file_writer.h"
#include "host/save_requests.h"

// Writes the directory at the writer's position (even, so every value
// offset is even); on success the writer is after its last value.
// FLT_OK, FLT_ERR_NOMEM, FLT_ERR_SEEK or FLT_ERR_WRITE. A null store gives
// the three fixed entries alone.
[[nodiscard]] Status writeExifIfd(FileWriter& out, const CommentStore* store);
