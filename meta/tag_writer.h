// Writing the caller's tags into a page's IFD in place.
#pragma once

#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

// The work of fltSetTag: every node of the list, in list order, added to
// or replaced in the page's IFD (a tag named twice keeps its later value).
// No tag and no type is refused; FLT_ERR_PARAMETER for a node whose values
// are larger than a host size or have no data, or a list longer than an
// IFD can count (a list that links back on itself ends there too), before
// the file is opened. Otherwise the statuses of editPageIfd.
Status writeTags(const TagWriteRequest& request);
