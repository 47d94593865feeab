// What a load derives from the page, kept apart from the descriptor (which
// says what the file says), and the one check of what the readers can
// deliver to the host.
#pragma once

#include <cstdint>

#include "frame/status.h"
#include "host/records.h"
#include "tiff/image_descriptor.h"

struct LoadPlan {
    // The interpretation the rows are delivered in: 8-bit (and 4-bit, not
    // CMYK) pages with more than one colour but no colour map as
    // BlackIsZero gray, 4-bit CMYK as palette indices (RGB, no conversion).
    int32_t photometric = 0;
    bool separated = false;    // PlanarConfiguration 2 with more than one sample
    bool cmykPalette = false;  // 4-bit CMYK: the fixed 16-colour palette
    bool invertGray = false;   // WhiteIsZero gray deeper than 8 bits, delivered inverted
    int32_t rowGroup = 1;      // image rows per stored row: v for YCbCr, else 1
};

// The plan of a page, from its descriptor alone.
LoadPlan planLoad(const ImageDescriptor& d);

// Whether the readers can deliver the page into the host bitmap: FLT_OK;
// FLT_ERR_IMAGE_TYPE for a layout without a host form (YCbCr other than 24
// bits or in planes, RGB of fewer than 8 bits a sample, CMYK of depths the
// conversions do not take, separated planes the interleaver does not
// take, extra samples that cannot be dropped, zero tile dimensions);
// FLT_ERR_BITS_PER_PIXEL when the host bitmap cannot take the delivered
// rows (no rows or columns, another depth, lines too short).
[[nodiscard]] Status checkLoadable(const ImageDescriptor& d, const LoadPlan& plan,
                                   const HostBitmap& host);
