// Reading one raw tag of a page's own IFD: its type, its count and its
// values in host order, with no interpretation.
#pragma once

#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

// The work of fltGetTag: 1 when the tag was found (type and count stored
// where asked, the values copied when a buffer is given), 0 when the page's
// IFD has no such entry or tag 0 is asked, or a failure status.
Status readTag(const TagRequest& request);
