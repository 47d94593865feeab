// A stand-in filter module for tiffhost's tests: fltInfo describes one
// bilevel page of 8 x 8 pixels of any file, and fails with FLT_ERR_NOMEM
// whenever the pages are to be counted, as a module whose count walk
// cannot get its memory does.
#include "frame/status.h"
#include "host/format_codes.h"
#include "host/platform.h"
#include "host/requests.h"

FLT_EXPORT Status FLT_STDCALL fltInfo(InfoRequest* request) {
    const uint8_t* extended = request->options.extendedOptions;
    if (extended && (extended[kExtendedCountPagesByte] & kExtendedCountPagesBit))
        return FLT_ERR_NOMEM;
    FileInfoRecord& info = *request->info;
    info.format = FMT_TIF;
    info.width = 8;
    info.height = 8;
    info.bitsPerPixel = 1;
    info.imageSize = 32;
    info.colorOrder = 1;
    info.pageNumber = 1;
    info.totalPages = 1;
    return FLT_OK;
}
