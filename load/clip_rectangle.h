// The request's clip rectangle, mapped through the page's Orientation onto
// the stored rows. Only the top and bottom rows are used by the readers.
#pragma once

#include <cstdint>

#include "qxtif/requests.h"

struct ClipRows {
    int32_t top;     // first wanted row
    int32_t bottom;  // first row past the wanted ones
};

ClipRows mapClipRectangle(const LoadRequest& request, int32_t orientation);
