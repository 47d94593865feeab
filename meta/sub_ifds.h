// The Exif and GPS directories of a page: each is reached by one pointer
// entry of the page's IFD (ExifIFD, GPSInfo) and holds fields of its own.
// Reaching one is a single step from the page; nothing follows a
// sub-directory's own next-IFD link.
#pragma once

#include <cstdint>

#include "qxtif/status.h"
#include "meta/comment_catalogue.h"
#include "meta/directory_reader.h"
#include "tiff/tiff_stream.h"

// The tag of the page-IFD entry that points at the Exif or GPS directory.
uint16_t subIfdPointerTag(CommentDirectory directory);

// Finds the page's pointer entry with `pointerTag` and the directory it
// points at: 1 with the directory, 0 when the page has no such pointer or
// the pointer is not an offset (LONG, or IFD as libtiff writes it), or the
// status of a read that failed. The directory's entry count is read as it
// stands; a count with the top bit set is the caller's to judge.
Status findSubIfd(const TiffStream& stream, const Directory& page, uint16_t pointerTag,
                  Directory& subIfd);
