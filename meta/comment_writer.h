// Writing the text comments of a store into a page's IFD in place.
#pragma once

#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

// The work of fltSetComment: each text comment (ids 0..9) the store holds
// with a length other than 0 is written as its catalogue tag, type ASCII,
// in id order, replacing the one the page has. A text stored without its
// terminating zero gets one, so that every ASCII value ends as TIFF wants.
// FLT_ERR_PARAMETER without a store; otherwise the statuses of
// editPageIfd.
Status writeComments(const CommentWriteRequest& request);
