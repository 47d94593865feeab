// Opening a file for a new page: a new file, or an existing TIFF file that
// gets the page at its end, before a given page (insert) or in place of a
// given page (replace).
//
// Opening decides where the page goes but changes nothing an old page
// depends on: the page, its values and its strips are written at the end
// of the file first, and only then does linkNewPage (save/page_link.h)
// rewrite the one link that makes the page part of the chain and renumber
// the other pages. A save that fails before that leaves every old page
// reachable as it was.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "tiff/tiff_stream.h"

// What the opener reads from the request.
struct OpenRequest {
    const char* fileName;
    uint32_t optionFlags;      // OPT_REPLACE_PAGE, OPT_INSERT_PAGE, OPT_NO_PAGE_NUMBERS
    int32_t pageNumber;        // 1-based; 0 and 1 mean the first page
    uint32_t conversionFlags;  // CONV_APPEND: a page at the end of an existing file
    uint16_t version;          // header version word of a file made by this call
};

// How the new page joins the chain once it is complete.
struct PagePlan {
    bool newFile = false;       // the header written with the page already links it
    uint32_t ifdPosition = 0;   // where the new IFD goes (even)
    uint32_t firstIfd = 0;      // the file's first IFD before the page is added
    uint32_t linkPosition = 0;  // the 4-byte link that must point at the new IFD
    uint32_t oldLink = 0;       // its value now, put back when rewriting it fails
    bool renumber = false;      // the other pages' PageNumber entries change
};

// Creates the file, or opens the existing one and plans the page's place.
// On FLT_OK the stream holds the open handle, the byte order and version
// word, endPos and entryPos = the new IFD's position (0 for a new file),
// pageKind (PAGE_NEW_FILE or 0), nextIfdLink, pagesBefore and pageTotal.
//
// An existing file is replaced by a new one only when it does not start
// with a TIFF signature; a TIFF file whose first IFD cannot be reached is
// FLT_ERR_FORMAT and left alone. A file that exists but cannot be opened
// for writing is FLT_ERR_OPEN (it is never truncated in its place); a file
// that cannot be created is FLT_ERR_CREATE; a seek or read that fails
// inside the existing file is FLT_ERR_SEEK or FLT_ERR_READ; a walk that
// cannot get its memory is FLT_ERR_NOMEM. On failure nothing is left open.
[[nodiscard]] Status openForWrite(const OpenRequest& request, TiffStream& stream, PagePlan& plan);

// Adds the deltas to the PageNumber entry (SHORT, 2 values) of the IFD at
// `ifdOffset`: the page number gets pageDelta, a page count other than 0
// gets countDelta (each kept within 0..65535). An IFD without such an
// entry is left alone. `limit` is where the new page starts: an IFD that
// would run into it is FLT_ERR_FORMAT. On FLT_OK `nextIfd` holds the IFD's
// next-IFD link.
[[nodiscard]] Status bumpPageNumber(const TiffStream& stream, uint32_t ifdOffset, uint32_t limit,
                                    int32_t pageDelta, int32_t countDelta, uint32_t& nextIfd);
