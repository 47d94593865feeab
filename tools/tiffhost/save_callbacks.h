// The host's three row callbacks of saving, as tiffhost hands them to the
// module in a SaveRequest.
#pragma once

#include "host/save_requests.h"

struct SaveCallbacks {
    BeginRowsCallback beginRows;
    GetRowCallback getRow;
    EndRowsCallback endRows;
};

// The callbacks tiffhost uses. They serve the rows of the bitmap at the
// bitmap's own depth (colour in blue, green, red order when the module asks
// for it); another save depth is refused with FLT_ERR_BITS_PER_PIXEL.
SaveCallbacks saveCallbacks();
