// Reading one comment of a page: a text tag of the page's IFD, or a field
// of its Exif or GPS directory, returned by the kind the catalogue gives
// its id (bytes as stored, rationals, one SHORT, SHORT values).
#pragma once

#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

// The work of fltComment: the size of the whole value in bytes (also when
// the buffer is null or smaller; the buffer gets what fits), 0 when the
// page has no such comment, or a failure status.
Status readComment(const CommentRequest& request);
