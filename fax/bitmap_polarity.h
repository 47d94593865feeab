// Which pixel value of a 1-bit host bitmap is black.
#pragma once

#include "host/records.h"

namespace fax {

// True when value 0 is black: the darker of the palette's first two
// entries is entry 0. A bitmap without a palette shows its values as gray
// levels (0 black, 1 white).
bool zeroIsBlack(const HostBitmap& bitmap);

}  // namespace fax
