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

#include "qxtif/entry_points.h"
#include "fuzz_checks.h"
#include "fuzz_pages.h"
#include "qxtif/format_codes.h"
#include "qxtif/host_kernel.h"
#include "qxtif/records.h"
#include "qxtif/requests.h"
#include "qxtif/save_requests.h"
#include "memory_file.h"

namespace {

constexpr int32_t kFormats[32] = {
    FMT_TIF, FMT_TIF_LZW, FMT_TIF_PACKBITS, FMT_TIF_CMYK, FMT_TIF_CMYK_LZW, FMT_TIF_CMYK_PACKBITS,
    FMT_TIF_YCC, FMT_TIF_YCC_LZW, FMT_TIF_YCC_PACKBITS, FMT_TIF_EXIF, FMT_TIF_EXIF_YCC,
    FMT_TIF_JBIG, FMT_TIF, FMT_TIF_PACKBITS, 5, FMT_TIF_LZW,
    FMT_TIF_MH, FMT_TIF_G3_1D, FMT_TIF_G3_2D, FMT_TIF_G4, FMT_TIF_G4_VARIANT, FMT_TIF_PRIVATE,
    FMT_TIF_MH, FMT_TIF_G3_1D, FMT_TIF_G3_2D, FMT_TIF_G4, FMT_TIF_G4_VARIANT, FMT_TIF_PRIVATE,
    FMT_TIF, FMT_TIF_LZW, FMT_TIF_PACKBITS, FMT_TIF_JBIG,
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint64_t h = hashOf(data + 1, size - 1);
    FuzzLeakCheck leaks;
    MemoryFile file(data + 1, size - 1, 1 << 16 | (h & 0xFFFFF));

    const int32_t format = kFormats[(mode & 0xF) | ((h >> 62) & 1) << 4];
    // The bilevel formats take one bit mostly.
    const int32_t depth = format == FMT_TIF_MH || (format >= int32_t(FMT_TIF_G3_1D) && format <= int32_t(FMT_TIF_G4)) ||
                                  format == FMT_TIF_G4_VARIANT
                              ? ((h >> 8) % 8 == 0 ? 8 : 1)
                              : kDepths[(h >> 8) % 14];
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
    // The fax library reads a 1-bit bitmap's own pixels.
    struct Pixels {
        HostBitmap& bitmap;
        ~Pixels() {
            if (bitmap.pixels) hostFreeBitmap(&bitmap);
        }
    } pixels{bitmap};
    if (depth == 1 && hostAllocBitmap(&bitmap, 1) == 1)
        for (int32_t y = 0; y < height; ++y) {
            uint8_t row[64];
            for (uint8_t& b : row) b = uint8_t(h >> (y % 56)) & uint8_t(0xF0 >> (y % 4));
            (void)hostPutRows(&bitmap, row, y, uint32_t(bitmap.bytesPerLine) < 64 ? uint32_t(bitmap.bytesPerLine) : 64);
        }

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

    FileInfoRecord info;
    const uint32_t pages = fuzz_pages::countPages(info);
    // A page just saved into a new file is always there to describe.
    if (pages == 0 && saved == FLT_OK && newFile) std::abort();
    for (uint32_t p = 1; p <= pages; ++p) {
        if (fuzz_pages::describe(int32_t(p), info, nullptr) != FLT_OK) continue;
        if (saved == FLT_OK && newFile && p == 1 &&
            (info.width != width || info.height != height))
            std::abort();
        fuzz_pages::loadPage(int32_t(p), info);
    }
    if (file.openCount() != 0) std::abort();
    return 0;
}
