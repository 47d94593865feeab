// hostSplitPerspective: the host's orientation codes (what a page's
// Orientation 1..8 becomes: 0, 1, 3, 2, 5, 4, 7, 8) split into the
// clockwise turn that brings the stored picture upright and at most one
// mirror left over:
//   code  Orientation  turn  mirror
//   0     1            0     -
//   1     2            0     left to right
//   2     4            0     top to bottom (rows stored bottom-up)
//   3     3            180   -
//   4     6            90    -
//   5     5            90    left to right (transposed)
//   7     7            270   left to right (transversed)
//   8     8            270   -
// A turn of 0 is no change; any other code is taken as upright.
#include "qxtif/host_kernel.h"
#include "kernel/kernel_export.h"

KERNEL_EXPORT int32_t FLT_STDCALL hostSplitPerspective(int32_t perspective, int32_t /*reserved*/,
                                                       int32_t* changed, int32_t* angle) {
    int32_t degrees = 0;
    switch (perspective) {
    case 3: degrees = 180; break;
    case 4:
    case 5: degrees = 90; break;
    case 7:
    case 8: degrees = 270; break;
    default: break;
    }
    if (changed) *changed = degrees != 0;
    if (angle) *angle = degrees;
    return 1;
}
