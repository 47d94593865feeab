/*
 * Lets a sibling entry point work on one strip as if it were a whole file. runWithStripView swaps
 * the hooks in, calls the entry and swaps them back. In between, the view's slots hold the host's
 * previous hooks, and open and seek reach the real file through that previous seek hook.
 */
#include "host/strip_view.h"

int32_t FLT_STDCALL stripViewOpen(const char*, uint32_t, uint32_t, void* context) {
    StripView* view = static_cast<StripView*>(context);
    view->seekSlot(view->viewHandle, static_cast<int32_t>(view->viewBase), HOST_SEEK_SET,
                   view->contextSlot);
    return view->viewHandle;
}

int32_t FLT_STDCALL stripViewSeek(int32_t, int32_t offset, int32_t origin, void* context) {
    StripView* view = static_cast<StripView*>(context);
    // Positions are unsigned 32-bit file offsets carried in the signed
    // argument of the seek hook.
    uint32_t target = static_cast<uint32_t>(offset);
    // With base 1000 and length 200, offset 10 from the start becomes 1010, and -20 from the end
    // becomes 1180, sent as an absolute seek and answered as 180. A relative seek keeps its
    // offset.
    if (origin == HOST_SEEK_SET) {
        target += view->viewBase;
    } else if (origin == HOST_SEEK_END && view->viewLength != kNoViewLength) {
        target += view->viewBase + view->viewLength;
        origin = HOST_SEEK_SET;
    }
    const int32_t position = view->seekSlot(view->viewHandle, static_cast<int32_t>(target), origin,
                                            view->contextSlot);
    // A failure stays a failure.
    if (position < 0) return position;
    return static_cast<int32_t>(static_cast<uint32_t>(position) - view->viewBase);
}

int32_t FLT_STDCALL stripViewClose(int32_t, void*) { return 0; }

int32_t runWithStripView(SiblingEntry entry, void* request, int32_t handle, uint32_t base,
                         uint32_t length) {
    StripView view = {stripViewOpen, stripViewSeek, stripViewClose, handle, base, length, nullptr};
    view.contextSlot = &view;
    hostSwapFileHooks(&view.openSlot, nullptr, nullptr, &view.seekSlot, &view.closeSlot,
                      &view.contextSlot);
    const int32_t result = entry(request);
    // Must run before view goes out of scope, since the installed context points at it.
    hostSwapFileHooks(&view.openSlot, nullptr, nullptr, &view.seekSlot, &view.closeSlot,
                      &view.contextSlot);
    return result;
}
