// The host's three row callbacks of saving, as tiffhost hands them to the
// module in a SaveRequest: the host kernel's, which serve the rows of a
// host bitmap at any save depth (kernel/save_rows.h).
#pragma once

#include "host/save_requests.h"

struct SaveCallbacks {
    BeginRowsCallback beginRows;
    GetRowCallback getRow;
    EndRowsCallback endRows;
};

SaveCallbacks saveCallbacks();
