// Describing and loading the pages of the fuzz file after a target changed
// it: fltInfo through a handle of its own, fltLoad into a bitmap of the
// described geometry with every delivery checked.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "qxtif/entry_points.h"
#include "fuzz_checks.h"
#include "qxtif/host_kernel.h"
#include "qxtif/records.h"
#include "qxtif/requests.h"

namespace fuzz_pages {

constexpr int64_t kMaxPixels = 1 << 20;
constexpr uint32_t kMaxPages = 12;

// fltInfo of page `page` of "fuzz.tif"; `extended` may ask for the count.
inline int32_t describe(int32_t page, FileInfoRecord& info, uint8_t* extended) {
    info = {};
    InfoRequest request = {};
    request.fileHandle = uint32_t(hostOpen("fuzz.tif", HOST_OPEN_READ, HOST_MODE_READ));
    request.info = &info;
    request.options.pageNumber = page;
    request.options.extendedOptions = extended;
    const int32_t status = fltInfo(&request);
    hostClose(int32_t(request.fileHandle));
    return status;
}

// fltLoad of the described page, unless it is too large to be worth it.
inline void loadPage(int32_t page, const FileInfoRecord& info) {
    if (info.width < 1 || info.height < 1 || info.bitsPerPixel < 1 || info.bitsPerPixel > 64 ||
        int64_t(info.width) * info.height > kMaxPixels)
        return;
    HostBitmap bitmap = {};
    if (!hostInitBitmap(&bitmap, info.width, info.height, info.bitsPerPixel)) return;
    if (hostAllocBitmap(&bitmap, 1) != 1) return;
    bitmap.colorCount = 256;
    LoadRequest request = {};
    request.fileName = "fuzz.tif";
    request.bitmap = &bitmap;
    request.rowCallback = checkDeliveredRows;
    request.options.pageNumber = page;
    if (fltLoad(&request) > 1) std::abort();
    hostFreeBitmap(&bitmap);
}

// The number of pages fltInfo counts (at most kMaxPages), 0 when the
// first page cannot be described.
inline uint32_t countPages(FileInfoRecord& info) {
    uint8_t extended[kExtendedCountPagesByte + 1] = {};
    extended[kExtendedCountPagesByte] = kExtendedCountPagesBit;
    if (describe(1, info, extended) != FLT_OK) return 0;
    return info.totalPages < kMaxPages ? info.totalPages : kMaxPages;
}

}  // namespace fuzz_pages
