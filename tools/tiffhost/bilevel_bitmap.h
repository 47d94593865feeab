// A 1-bit copy of a host bitmap, for the fax formats, whose coder reads the
// bitmap's own pixels: the rows come from the host's save callbacks at one
// bit, as every other save path gets them, and the copy takes the two
// colours of their palette.
#pragma once

#include "qxtif/records.h"
#include "host_image.h"

// The copy in `bilevel`; 1 on success, else the callbacks' failure or
// FLT_ERR_NOMEM.
int32_t makeBilevelBitmap(HostBitmap& source, HostImage& bilevel);
