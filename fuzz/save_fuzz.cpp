// fltSave of a page into any existing file, then fltInfo and fltLoad of
// every page of the result. The first input byte picks the format, the
// placement (new file, append, insert, replace) and the page number; a
// hash of the rest picks the depth, the size, the options and the pixels;
// the rest is the existing file, written into in memory (a size limit
// stands for a full disk). A save that answers FLT_OK must leave a page of
// the saved size where it was put.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/entry_points.h"
#include "fuzz_checks.h"
#include "host/format_codes.h"
#include "host/host_kernel.h"
#include "host/records.h"
#include "host/requests.h"
#include "host/save_requests.h"
#include "memory_file.h"

namespace {

constexpr int64_t kMaxPixels = 1 << 20;
constexpr uint32_t kMaxPages = 12;

constexpr int32_t kFormats[16] = {
    FMT_TIF, FMT_TIF_LZW, FMT_TIF_PACKBITS, FMT_TIF_CMYK, FMT_TIF_CMYK_LZW, FMT_TIF_CMYK_PACKBITS,
    FMT_TIF_YCC, FMT_TIF_YCC_LZW, FMT_TIF_YCC_PACKBITS, FMT_TIF_EXIF, FMT_TIF_EXIF_YCC,
    FMT_TIF_JBIG, FMT_TIF, FMT_TIF_PACKBITS, 5, FMT_TIF_LZW,
};
constexpr int32_t kDepths[14] = {1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 24, 32, 48, 64};

uint64_t hashOf(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// The host's side: rows at the save depth from a generator, a gray
// palette.
struct Rows {
    HostBitmap working = {};
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> palette;
    uint64_t seed = 0;
};
Rows gRows;

int32_t FLT_CDECL beginRows(HostBitmap* bitmap, HostBitmap** working, int32_t depth, uint32_t*,
                            uint8_t** rowBuffer, int32_t, uint32_t, uint32_t, uint8_t** palette) {
    if (!hostInitBitmap(&gRows.working, bitmap->width, bitmap->height, depth)) return 0;
    gRows.working.colorOrder = bitmap->colorOrder;
    gRows.buffer.assign(size_t(gRows.working.bytesPerLine) + 4, 0);
    gRows.palette.assign(8 + 1024, 0);
    for (uint32_t i = 0; i < 256; ++i)
        std::memset(&gRows.palette[8 + 4 * i], int(i), 3);
    *working = &gRows.working;
    *rowBuffer = gRows.buffer.data();
    *palette = gRows.palette.data();
    return 1;
}

int32_t FLT_CDECL getRow(HostBitmap*, HostBitmap* working, uint8_t* destination, int32_t row,
                         int32_t, uint32_t, uint32_t, uint32_t, uint8_t*) {
    if (working != &gRows.working || row < 0 || row >= working->height) std::abort();
    uint64_t x = gRows.seed ^ (uint64_t(row) * 0x9E3779B97F4A7C15ull);
    for (int32_t i = 0; i < working->bytesPerLine; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Runs and noise in turn, so the coders meet both.
        destination[i] = (i / 16) % 2 ? uint8_t(x) : uint8_t(row);
    }
    return 1;
}

int32_t FLT_CDECL endRows(HostBitmap*, HostBitmap** working, uint32_t*, uint8_t** rowBuffer,
                          uint8_t** palette) {
    *working = nullptr;
    *rowBuffer = nullptr;
    *palette = nullptr;
    return 1;
}

// Describes page `page` (0 when the count is asked for as well).
int32_t describe(int32_t page, FileInfoRecord& info, uint8_t* extended) {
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

void loadPage(int32_t page, const FileInfoRecord& info) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint64_t h = hashOf(data + 1, size - 1);
    FuzzLeakCheck leaks;
    MemoryFile file(data + 1, size - 1, 1 << 16 | (h & 0xFFFFF));

    const int32_t format = kFormats[mode & 0xF];
    const int32_t depth = kDepths[(h >> 8) % 14];
    const int32_t width = int32_t(1 + (h >> 16) % 300);
    const int32_t height = int32_t(1 + (h >> 28) % 200);
    const int placement = (mode >> 4) & 0x3;  // new file, append, insert, replace
    const int32_t page = 1 + (mode >> 6);

    HostBitmap bitmap = {};
    if (!hostInitBitmap(&bitmap, width, height, depth)) return 0;
    bitmap.colorOrder = (h >> 40) % 3;
    bitmap.viewPerspective = int32_t((h >> 44) % 9);
    bitmap.xResolution = int32_t((h >> 48) & 0x3FF);
    bitmap.yResolution = 300;
    gRows.seed = h;

    SaveRequest request = {};
    request.fileName = "fuzz.tif";
    request.bitmap = &bitmap;
    request.bitsPerPixel = depth;
    request.format = format;
    request.options.pageNumber = placement == 0 ? 1 : page + (placement == 1 ? 100 : 0);
    request.options.optionFlags = (placement == 2 ? uint32_t(OPT_INSERT_PAGE) : 0u) |
                                  (placement == 3 ? uint32_t(OPT_REPLACE_PAGE) : 0u) |
                                  uint32_t((h >> 52) & (OPT_REVERSED_BITS | OPT_NO_NEW_SUBFILE_TYPE |
                                                        OPT_GRAY_WITHOUT_COLORMAP | OPT_EXIF_YCBCR)) |
                                  ((h >> 60) & 1 ? uint32_t(OPT_NO_PAGE_NUMBERS) : 0u);
    request.conversionFlags = (h >> 61) & 1 ? uint32_t(CONV_APPEND) : 0u;
    request.beginRows = beginRows;
    request.getRow = getRow;
    request.endRows = endRows;
    const bool newFile = placement == 0 && !(request.conversionFlags & CONV_APPEND);
    const int32_t saved = fltSave(&request);
    if (saved > 1 || file.openCount() != 0) std::abort();

    uint8_t extended[kExtendedCountPagesByte + 1] = {};
    extended[kExtendedCountPagesByte] = kExtendedCountPagesBit;
    FileInfoRecord info;
    if (describe(1, info, extended) != FLT_OK) {
        // A page just saved into a new file is always there to describe.
        if (saved == FLT_OK && newFile) std::abort();
        return 0;
    }
    const uint32_t pages = info.totalPages < kMaxPages ? info.totalPages : kMaxPages;
    for (uint32_t p = 1; p <= pages; ++p) {
        if (describe(int32_t(p), info, nullptr) != FLT_OK) continue;
        if (saved == FLT_OK && newFile && p == 1 &&
            (info.width != width || info.height != height))
            std::abort();
        loadPage(int32_t(p), info);
    }
    if (file.openCount() != 0) std::abort();
    return 0;
}
