// Opening one page of a TIFF file: the way every entry point that works on
// a page begins. The file's size, the header, the walk along the IFD chain
// to the page and, for openPageAt, the page's interpretation.
//
//   OpenedPage page;
//   Status s = openPageAt(handle, request.options.pageNumber, InterpretMode::Full, d, page);
//   // FLT_OK: page.stream is at the page's IFD (ifdOffset, entryCount,
//   // entryPos, linkPos, byte order, version, endPos = file size) and d
//   // describes it; page.page is the page reached.
//
// Statuses, for the entry point to map to its public answers:
//   FLT_ERR_FORMAT      not a TIFF file, or the page cannot be interpreted
//   FLT_ERR_RANGE,      the interpretation refused a YCbCr or SubIFDs entry
//   FLT_ERR_IMAGE_TYPE
//   FLT_ERR_SEEK,       the host failed to deliver bytes inside the file
//   FLT_ERR_READ
//   FLT_ERR_NOMEM       the walk's set of visited IFDs could not grow
// A page number beyond the last page opens the last page; 0 and 1 (and any
// negative number) the first. The handle is neither opened nor closed here.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "tiff/image_descriptor.h"
#include "tiff/tiff_stream.h"

struct OpenedPage {
    TiffStream stream;        // at the page's IFD
    uint32_t page = 0;        // the page reached, 1-based
    uint32_t totalPages = 0;  // with countPages: every page of the chain
};

// Header and walk only, for callers that interpret nothing (writers that
// append or edit). With countPages the walk goes on to the chain's end.
[[nodiscard]] Status openChainAt(int32_t handle, int32_t pageNumber, OpenedPage& opened,
                                 bool countPages = false);

// Header, walk and interpretation of the page into `descriptor` (whose
// arrays are released on failure).
[[nodiscard]] Status openPageAt(int32_t handle, int32_t pageNumber, InterpretMode mode,
                                ImageDescriptor& descriptor, OpenedPage& opened,
                                bool countPages = false);
