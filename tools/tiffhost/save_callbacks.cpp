#include "save_callbacks.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "frame/status.h"
#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"

namespace {

// What beginRows makes for one save, found again by its working bitmap.
struct WorkingRows {
    HostBitmap working;
    std::vector<uint8_t> rowBuffer;
    std::vector<uint8_t> paletteBlock;  // two words, then 256 x (blue, green, red, 0)
};

std::mutex rowsLock;
std::map<const HostBitmap*, std::unique_ptr<WorkingRows>> liveRows;

int32_t FLT_CDECL beginRows(HostBitmap* bitmap, HostBitmap** working, int32_t bitsPerPixel,
                            uint32_t*, uint8_t** rowBuffer, int32_t, uint32_t, uint32_t,
                            uint8_t** paletteBlock) {
    if (!bitmap) return FLT_ERR_NO_BITMAP;
    if (bitsPerPixel != bitmap->bitsPerPixel) return FLT_ERR_BITS_PER_PIXEL;
    auto made = std::make_unique<WorkingRows>(
        WorkingRows{*bitmap, std::vector<uint8_t>(size_t(bitmap->bytesPerLine) + 4, 0),
                    std::vector<uint8_t>(8 + 1024, 0)});
    WorkingRows* rows = made.get();
    {
        std::lock_guard<std::mutex> guard(rowsLock);
        liveRows[&rows->working] = std::move(made);
    }
    if (bitmap->palette == 0 ||
        !kernelPaletteEntries(bitmap->palette, rows->paletteBlock.data() + 8, nullptr))
        for (uint32_t i = 0; i < 256; ++i) std::memset(rows->paletteBlock.data() + 8 + 4 * i, int(i), 3);
    *working = &rows->working;
    *rowBuffer = rows->rowBuffer.data();
    *paletteBlock = rows->paletteBlock.data();
    return 1;
}

int32_t FLT_CDECL getRow(HostBitmap* bitmap, HostBitmap*, uint8_t* destination, int32_t row,
                         int32_t, uint32_t flags, uint32_t, uint32_t, uint8_t*) {
    if (row < 0 || row >= bitmap->height) return FLT_ERR_RANGE;
    const int32_t depth = bitmap->bitsPerPixel;
    const uint32_t rowBytes = uint32_t((uint64_t(bitmap->width) * uint32_t(depth) + 7) / 8);
    if (hostGetRows(bitmap, destination, row, rowBytes) < 1) return FLT_ERR_PARAMETER;
    if ((flags & CONV_BGR) && depth >= 24) {
        const uint32_t sample = depth >= 48 ? 2 : 1;
        const uint32_t pixel = uint32_t(depth) / 8;
        for (uint32_t x = 0; x < uint32_t(bitmap->width); ++x)
            for (uint32_t b = 0; b < sample; ++b)
                std::swap(destination[x * pixel + b], destination[x * pixel + 2 * sample + b]);
    }
    return 1;
}

int32_t FLT_CDECL endRows(HostBitmap*, HostBitmap** working, uint32_t*, uint8_t** rowBuffer,
                          uint8_t** paletteBlock) {
    {
        std::lock_guard<std::mutex> guard(rowsLock);
        liveRows.erase(*working);
    }
    *working = nullptr;
    *rowBuffer = nullptr;
    *paletteBlock = nullptr;
    return 1;
}

}  // namespace

SaveCallbacks saveCallbacks() { return {beginRows, getRow, endRows}; }
