// Deleting one page of a multi-page file: its IFD is unlinked from the
// chain (the link that referred to it takes over its own next-IFD link)
// and the other pages' PageNumber entries are renumbered. The page's bytes
// stay in the file, unreferenced.
#pragma once

#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

// The work of fltDeletePage. FLT_ERR_NO_FILENAME, FLT_ERR_OPEN, the
// header's and the walk's statuses; FLT_ERR_ONLY_PAGE for a file of one
// page (whichever page is asked for); FLT_ERR_NO_PAGE for page 0 and pages
// beyond the last (kLastPage is the last); FLT_ERR_SEEK or FLT_ERR_READ
// when the page's next-IFD link cannot be read; FLT_ERR_WRITE or
// FLT_ERR_SEEK when the unlinking write fails. Until the renumbering
// starts, a failure leaves the file as it was; a renumbering that cannot
// go on ends quietly and the page is unlinked all the same.
Status deletePage(const PageRequest& request);
