// What the saving targets do with the file a save left: describe a page
// through fltInfo and load it through fltLoad into a host bitmap whose row
// callback checks every delivery.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "qxtif/entry_points.h"
#include "fuzz_checks.h"
#include "qxtif/host_kernel.h"
#include "qxtif/records.h"
#include "qxtif/requests.h"

// Describes page `page` of the fuzz file; `extended` asks for the page
// count as well (or is null).
inline int32_t describeSavedPage(int32_t page, FileInfoRecord& info, uint8_t* extended) {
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

// Loads the page described by `info` when it is no larger than
// `maxPixels`; a status above FLT_OK aborts.
inline void loadSavedPage(int32_t page, const FileInfoRecord& info, int64_t maxPixels) {
    if (info.width < 1 || info.height < 1 || info.bitsPerPixel < 1 || info.bitsPerPixel > 64 ||
        int64_t(info.width) * info.height > maxPixels)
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
