/*
 * Describes and loads files through a pair of filter entry points kept in process-wide slots.
 * Loading starts with the same describe step as a plain description, and the size and depth it
 * reports shape the bitmap. The filter then sends its rows to storeRows, which puts them into that
 * bitmap. kernelSetFilter has to come first, as both calls are refused while the slots are empty.
 */
#include "kernel/stamp_functions.h"

#include <atomic>

#include "qxtif/status.h"
#include "qxtif/host_kernel.h"
#include "kernel/kernel_export.h"

namespace {

// Each slot is atomic by itself, not the pair. Callers copy a slot into a local once, so the
// pointer they test is the one they call.
std::atomic<FilterInfoEntry> filterInfo{nullptr};
std::atomic<FilterLoadEntry> filterLoad{nullptr};

// The request's option block from a stamp's: every field up to the page
// number, no extended options.
FileOptions optionsFrom(const StampOptions* stamp) {
    // Fields are copied one by one because the stamp's block is the shorter one; without a stamp
    // all options stay zero.
    FileOptions options{};
    if (!stamp) return options;
    options.defaultXResolution = stamp->defaultXResolution;
    options.defaultYResolution = stamp->defaultYResolution;
    options.optionFlags = stamp->optionFlags;
    options.pageNumber = stamp->pageNumber;
    return options;
}

int32_t describe(FilterInfoEntry fltInfo, const char* fileName, FileInfoRecord* info,
                 const StampOptions* options) {
    const int32_t handle = hostOpen(fileName, HOST_OPEN_READ, HOST_MODE_READ);
    if (handle < 0) return FLT_ERR_OPEN;
    InfoRequest request{};
    request.fileName = fileName;
    request.fileHandle = static_cast<uint32_t>(handle);
    request.info = info;
    request.options = optionsFrom(options);
    const int32_t status = fltInfo(&request);
    // The handle belongs to this function and is closed whatever the filter answered.
    hostClose(handle);
    return status;
}

int32_t FLT_STDCALL storeRows(void*, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                              int32_t firstRow, int32_t rowCount, uint32_t) {
    if (!bitmap || !rows || rowCount < 1 || bitmap->bytesPerLine < 1) return FLT_ERR_NO_BITMAP;
    // The product is taken in 64 bits because hostPutRows takes a 32-bit size: 70000 rows of 70000
    // bytes make 4900000000 and are refused instead of wrapping.
    const uint64_t bytes = uint64_t(uint32_t(rowCount)) * uint32_t(bitmap->bytesPerLine);
    if (bytes > 0xFFFFFFFFu) return FLT_ERR_NO_BITMAP;
    return hostPutRows(bitmap, rows, firstRow, static_cast<uint32_t>(bytes)) > 0
               ? FLT_OK
               : FLT_ERR_NO_BITMAP;
}

}  // namespace

KERNEL_EXPORT void FLT_STDCALL kernelSetFilter(FilterInfoEntry info, FilterLoadEntry load) {
    filterInfo = info;
    filterLoad = load;
}

KERNEL_EXPORT int32_t FLT_STDCALL kernelDescribeFile(const char* fileName, FileInfoRecord* info,
                                                     int32_t, StampOptions* options) {
    const FilterInfoEntry fltInfo = filterInfo;
    if (!fltInfo) return FLT_NOT_RECOGNISED;
    if (!fileName) return FLT_ERR_NO_FILENAME;
    if (!info) return FLT_ERR_PARAMETER;
    return describe(fltInfo, fileName, info, options);
}

KERNEL_EXPORT int32_t FLT_STDCALL kernelLoadFile(const char* fileName, HostBitmap* bitmap,
                                                 int32_t, int32_t, StampOptions* options) {
    const FilterInfoEntry fltInfo = filterInfo;
    const FilterLoadEntry fltLoad = filterLoad;
    if (!fltInfo || !fltLoad) return FLT_NOT_RECOGNISED;
    if (!fileName) return FLT_ERR_NO_FILENAME;
    if (!bitmap) return FLT_ERR_NO_BITMAP;

    FileInfoRecord info{};
    int32_t status = describe(fltInfo, fileName, &info, options);
    if (status != FLT_OK) return status;
    if (!hostInitBitmap(bitmap, info.width, info.height, info.bitsPerPixel)) return FLT_ERR_NOMEM;
    if (hostAllocBitmap(bitmap, 1) != 1) return FLT_ERR_NOMEM;
    // Asking for colours makes the filter hand over the page's palette.
    if (bitmap->bitsPerPixel <= 8) bitmap->colorCount = 256;

    LoadRequest request{};
    request.fileName = fileName;
    request.bitmap = bitmap;
    request.rowCallback = storeRows;
    // These must be the options given to describe, or the page loaded would not be the one the
    // bitmap was sized for.
    request.options = optionsFrom(options);
    status = fltLoad(&request);
    if (status != FLT_OK) hostFreeBitmap(bitmap);
    return status;
}
