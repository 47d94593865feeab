/*
 * Describes a page through fltInfo and loads it through fltLoad into a bitmap allocated from that
 * description. The load hands its rows to storeRows, which puts them into the bitmap. Counting
 * pages uses the same describe step with an extended option set.
 */
#include "page_bitmap.h"

#include <vector>

#include "frame/status.h"
#include "host/host_kernel.h"
#include "host/requests.h"
#include "command_support.h"

namespace {

int32_t FLT_STDCALL storeRows(void*, HostBitmap* bitmap, const uint8_t* rows, uint32_t,
                              int32_t firstRow, int32_t rowCount, uint32_t) {
    if (!bitmap || !rows || rowCount < 1 || bitmap->bytesPerLine < 1) return FLT_ERR_NO_BITMAP;
    // Computed in 64 bits because hostPutRows is given a 32-bit byte count; a block that does not
    // fit is refused, not cut short.
    const uint64_t bytes = uint64_t(uint32_t(rowCount)) * uint32_t(bitmap->bytesPerLine);
    if (bytes > UINT32_MAX) return FLT_ERR_NO_BITMAP;
    return hostPutRows(bitmap, rows, firstRow, uint32_t(bytes)) > 0 ? FLT_OK : FLT_ERR_NO_BITMAP;
}

int32_t describe(FilterEntryPoint fltInfo, const std::string& file, int32_t page,
                 FileInfoRecord& info, uint8_t* extended) {
    HostFile host(file, HOST_OPEN_READ, HOST_MODE_READ);
    if (!host.isOpen()) return FLT_ERR_OPEN;
    // Cleared first, so that no field of an earlier page survives in the record.
    info = FileInfoRecord{};
    InfoRequest request{};
    request.fileName = file.c_str();
    request.fileHandle = uint32_t(host.handle());
    request.info = &info;
    request.options.pageNumber = page;
    request.options.extendedOptions = extended;
    return fltInfo(&request);
}

}  // namespace

int32_t describeSourcePage(FilterEntryPoint fltInfo, const std::string& file, int32_t page,
                     FileInfoRecord& info) {
    return describe(fltInfo, file, page, info, nullptr);
}

PageCount countPages(FilterEntryPoint fltInfo, const std::string& file) {
    // The block is just long enough to hold the byte with the count-pages bit; the bytes before it
    // stay zero.
    std::vector<uint8_t> extended(kExtendedCountPagesByte + 1, 0);
    extended[kExtendedCountPagesByte] = kExtendedCountPagesBit;
    FileInfoRecord info;
    PageCount count;
    count.status = describe(fltInfo, file, 1, info, extended.data());
    // When the call fails the count is 0, so callers must look at the status to tell why.
    count.pages = count.status == FLT_OK ? info.totalPages : 0;
    return count;
}

int32_t loadPageBitmap(FilterEntryPoint fltInfo, FilterEntryPoint fltLoad, const std::string& file,
                       int32_t page, HostImage& image, FileInfoRecord& info) {
    // The description has to come first, since its width, height and depth size the bitmap.
    if (const int32_t s = describe(fltInfo, file, page, info, nullptr); s != FLT_OK) return s;
    if (!image.allocate(info.width, info.height, info.bitsPerPixel)) return FLT_ERR_NOMEM;
    HostBitmap* bitmap = image.get();
    // A palette is made for bitmaps of up to 8 bits when a count is set.
    if (info.bitsPerPixel <= 8) bitmap->colorCount = 256;
    LoadRequest request{};
    request.fileName = file.c_str();
    request.bitmap = bitmap;
    request.rowCallback = storeRows;
    request.options.pageNumber = page;
    return fltLoad(&request);
}
