/*
 * Carries a clip rectangle from the view through the rotation and then the mirroring of an
 * orientation, and answers with its top and bottom rows.
 */
#include "load/clip_rectangle.h"

namespace {

struct Edges {
    int64_t left, top, right, bottom;
};

}  // namespace

ClipRows mapClipRectangle(const LoadRequest& request, int32_t orientation) {
    // 64-bit edges: the host's values may be anything.
    Edges r = {request.clipLeft, request.clipTop, int64_t(request.clipLeft) + request.clipWidth,
               int64_t(request.clipTop) + request.clipHeight};
    const int64_t w = request.viewWidth, h = request.viewHeight;
    enum Rotation { None, Minus90, Plus90 };
    static constexpr Rotation kRotation[9] = {None, None, None, None, None, Minus90, Plus90, Plus90, Minus90};
    static constexpr bool kVerticalMirror[9] = {false, false, false, true, true, true, false, true, false};
    static constexpr bool kHorizontalMirror[9] = {false, false, true, true, false, false, false, false, false};
    // Unknown orientations count as 1, so index 0 of the tables is not reached.
    const int32_t o = orientation < 1 || orientation > 8 ? 1 : orientation;

    // A rotation swaps the sides that the mirroring works on.
    int64_t mirrorWidth = w, mirrorHeight = h;
    // In a 200 by 100 view, left 10, top 20, right 60, bottom 50 at orientation 6 becomes left 50,
    // top 10, right 80, bottom 60.
    if (kRotation[o] == Minus90) r = {r.top, w - r.right, r.bottom, w - r.left};
    else if (kRotation[o] == Plus90) r = {h - r.bottom, r.left, h - r.top, r.right};
    if (kRotation[o] != None) mirrorWidth = h, mirrorHeight = w;
    if (kVerticalMirror[o]) r = {r.left, mirrorHeight - r.bottom, r.right, mirrorHeight - r.top};
    if (kHorizontalMirror[o]) r = {mirrorWidth - r.right, r.top, mirrorWidth - r.left, r.bottom};

    // A bottom edge of 4000000000 is answered as 2147483647 instead of wrapping to a negative row.
    const auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    return {clamp32(r.top), clamp32(r.bottom)};
}
