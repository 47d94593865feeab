// The last step of every save into an existing file: the one link that
// makes the finished page part of the chain, then the PageNumber entries
// of the other pages.
#pragma once

#include "qxtif/status.h"
#include "save/write_opener.h"
#include "tiff/tiff_stream.h"

// Points the planned link at the new IFD. When that write fails the old
// link is put back (as far as the file lets it) and the failure returned,
// so the chain stays as it was. Then, when the plan asks for it, every
// other page's PageNumber gets a page count one higher and, behind the new
// page, a page number one higher. The renumbering never undoes a page that
// is in the chain: a page whose IFD it cannot handle ends it quietly, but a
// read, write or seek that fails (or a walk without memory) is returned,
// because the page counts it leaves are wrong. A new file needs nothing:
// its header already points at the page.
[[nodiscard]] Status linkNewPage(const TiffStream& stream, const PagePlan& plan);

// A walk along the chain that renumbers the other pages around one IFD,
// the page added or deleted, which it steps over without touching.
struct ChainRenumbering {
    uint32_t start;        // where the chain starts
    uint32_t skipped;      // the IFD stepped over
    uint32_t skippedNext;  // where the chain goes on behind it
    uint32_t limit;        // IFDs that would reach here are not old pages
    int32_t pageDelta;     // added to the page numbers behind the skipped IFD
    int32_t countDelta;    // added to every page count other than 0
};

// Renumbers the PageNumber entries (bumpPageNumber) of every IFD of the
// chain but the skipped one. It ends with FLT_OK at the end of the chain,
// at an IFD already visited, at an IFD that is not an old page, and at the
// first page whose IFD does not fit before the limit. A read, write or seek
// that fails, or a walk without memory, is returned: the page counts are
// then stale, and the caller says so.
[[nodiscard]] Status renumberChain(const TiffStream& stream, const ChainRenumbering& walk);
