// fltStartSaveData, fltSaveData and fltStopSaveData of a page whose strip
// is fuzz data, into any existing file; then fltInfo and fltLoad of every
// page of the result, so that the readers meet whatever a host hands over
// as coded data. Input: a mode byte (compression, depth, placement), the
// width and height (a byte each), the strip's length (two bytes), the
// block size (a byte), the strip, and the rest as the existing file,
// written into in memory (a size limit stands for a full disk). A sequence
// that answers FLT_OK must leave a page of the saved size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qxtif/entry_points.h"
#include "fuzz_checks.h"
#include "qxtif/host_kernel.h"
#include "qxtif/records.h"
#include "qxtif/requests.h"
#include "qxtif/save_requests.h"
#include "memory_file.h"
#include "fuzz_pages.h"

namespace {

constexpr int32_t kCompressions[8] = {2, 3, 4, 5, 32773, 4, 1, 3};
constexpr int32_t kDepths[8] = {1, 1, 4, 8, 24, 2, 16, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 6;
    if (size < kHead) return 0;
    const uint8_t mode = data[0];
    const int32_t width = 1 + data[1] * 3;
    const int32_t height = 1 + data[2];
    size_t stripLength = size_t(data[3]) | size_t(data[4]) << 8;
    if (stripLength > size - kHead) stripLength = size - kHead;
    const uint32_t block = 1 + data[5] * 17u;
    const uint8_t* strip = data + kHead;
    const uint8_t* existing = strip + stripLength;
    const size_t existingSize = size - kHead - stripLength;

    FuzzLeakCheck leaks;
    MemoryFile file(existing, existingSize, 1 << 16 | size_t(data[5]) << 10);

    uint8_t palette[3 * 256];
    for (uint32_t i = 0; i < 256; ++i) std::memset(palette + 3 * i, int(255 - i), 3);
    const int placement = (mode >> 6) & 0x3;  // new file, append, insert, replace
    SaveDataRequest request = {};
    request.fileName = "fuzz.tif";
    request.compression = kCompressions[mode & 0x7];
    request.bitsPerPixel = kDepths[(mode >> 3) & 0x7];
    request.width = width;
    request.height = height;
    request.palette = palette;
    request.paletteCount = 256;
    request.append = placement == 1;
    request.options.pageNumber = placement >= 2 ? 1 + (data[1] & 0x3) : 1;
    request.options.optionFlags = (placement == 2 ? uint32_t(OPT_INSERT_PAGE) : 0u) |
                                  (placement == 3 ? uint32_t(OPT_REPLACE_PAGE) : 0u) |
                                  (data[2] & 0x80 ? uint32_t(OPT_REVERSED_BITS) : 0u);
    request.xResolution = 200;
    request.yResolution = 200;

    int32_t status = fltStartSaveData(&request);
    if (status > 1) std::abort();
    if (status != FLT_OK && request.fileHandle != -1) std::abort();
    for (size_t at = 0; status == FLT_OK && at < stripLength; at += block) {
        request.data = strip + at;
        request.dataLength = uint32_t(stripLength - at < block ? stripLength - at : block);
        status = fltSaveData(&request);
        if (status > 1) std::abort();
    }
    if (request.fileHandle != -1) {
        const int32_t stopped = fltStopSaveData(&request);
        if (stopped > 1 || request.fileHandle != -1) std::abort();
        if (status == FLT_OK) status = stopped;
    }
    if (file.openCount() != 0) std::abort();

    FileInfoRecord info;
    const bool newFile = placement == 0;
    const uint32_t pages = fuzz_pages::countPages(info);
    // A page just saved into a new file is always there to describe.
    if (pages == 0 && status == FLT_OK && newFile) std::abort();
    for (uint32_t p = 1; p <= pages; ++p) {
        if (fuzz_pages::describe(int32_t(p), info, nullptr) != FLT_OK) continue;
        if (status == FLT_OK && newFile && p == 1 && (info.width != width || info.height != height))
            std::abort();
        fuzz_pages::loadPage(int32_t(p), info);
    }
    if (file.openCount() != 0) std::abort();
    return 0;
}
