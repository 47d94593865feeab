/*
 * Pulls a bitmap through the host's save callbacks one row at a time at one bit per pixel and
 * stores the rows in a newly allocated bitmap. The copying runs between beginRows and endRows,
 * which share the working bitmap, row buffer, flags and palette with it.
 */
#include "bilevel_bitmap.h"

#include <cstddef>

#include "qxtif/status.h"
#include "qxtif/host_kernel.h"
#include "save_callbacks.h"

namespace {

// The palette block: two words, then 256 entries of blue, green, red, 0.
constexpr size_t kEntriesAt = 8;

int32_t copyRows(const SaveCallbacks& callbacks, HostBitmap& source, HostBitmap* working,
                 uint8_t* rowBuffer, uint8_t* palette, uint32_t flags, HostImage& bilevel) {
    if (!working || !rowBuffer || !bilevel.allocate(source.width, source.height, 1)) return FLT_ERR_NOMEM;
    HostBitmap& copy = *bilevel.get();
    for (int32_t y = 0; y < source.height; ++y) {
        const int32_t got = callbacks.getRow(&source, working, rowBuffer, y, 1, flags, 0, 0, palette);
        if (got != 1) return got;
        // The length is one row of packed bits rounded up to whole bytes: a width of 10 gives (10
        // + 7) / 8 = 2.
        if (hostPutRows(&copy, rowBuffer, y, uint32_t((copy.width + 7) / 8)) < 1) return FLT_ERR_NOMEM;
    }
    if (palette) {
        copy.palette = hostCreatePalette(palette + kEntriesAt, 2);
        copy.colorCount = 2;
    }
    // allocate was given only size and depth, so the remaining properties are carried over by
    // hand.
    copy.xResolution = source.xResolution;
    copy.yResolution = source.yResolution;
    copy.viewPerspective = source.viewPerspective;
    return 1;
}

}  // namespace

int32_t makeBilevelBitmap(HostBitmap& source, HostImage& bilevel) {
    const SaveCallbacks callbacks = saveCallbacks();
    HostBitmap* working = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* palette = nullptr;
    uint32_t flags = 0;
    int32_t status = callbacks.beginRows(&source, &working, 1, &flags, &rowBuffer, 1, 0, 0, &palette);
    if (status >= 1) status = copyRows(callbacks, source, working, rowBuffer, palette, flags, bilevel);
    // Runs after a failure too, so that whatever beginRows handed out goes back; the pointers
    // start null in case it set none.
    callbacks.endRows(&source, &working, &flags, &rowBuffer, &palette);
    return status >= 1 ? 1 : status;
}
