// fltLoad on any bytes, into a host bitmap of the geometry fltInfo gives
// for the page. The first input byte picks the page, the clip rectangle
// and the signed-samples option; the rest is the file. Every delivery is
// checked against the bitmap it names.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/entry_points.h"
#include "fuzz_checks.h"
#include "host/host_kernel.h"
#include "host/requests.h"
#include "memory_file.h"


namespace {

constexpr int64_t kMaxPixels = 1 << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    FuzzLeakCheck leaks;
    MemoryFile file(data + 1, size - 1);

    FileInfoRecord info = {};
    InfoRequest infoRequest = {};
    infoRequest.fileHandle = MemoryFile::kHandle;
    infoRequest.info = &info;
    infoRequest.options.pageNumber = mode & 0x3;
    if (fltInfo(&infoRequest) != 1) return 0;
    if (info.width < 1 || info.height < 1 || info.bitsPerPixel < 1 || info.bitsPerPixel > 64 ||
        int64_t(info.width) * info.height > kMaxPixels)
        return 0;

    HostBitmap bitmap = {};
    if (!hostInitBitmap(&bitmap, info.width, info.height, info.bitsPerPixel)) return 0;
    if (hostAllocBitmap(&bitmap, 1) != 1) return 0;
    bitmap.colorCount = 256;

    LoadRequest request = {};
    request.fileName = "fuzz.tif";
    request.bitmap = &bitmap;
    request.rowCallback = checkDeliveredRows;
    request.options.pageNumber = mode & 0x3;
    request.options.optionFlags = mode & 0x4 ? uint32_t(OPT_KEEP_SIGNED) : 0u;
    if (mode & 0x8) {
        request.clipEnabled = 1;
        request.clipLeft = 1;
        request.clipTop = (mode >> 4) & 0x3;
        request.clipWidth = info.width;
        request.clipHeight = (mode >> 6) + 1;
        request.viewWidth = info.width;
        request.viewHeight = info.height;
    }
    const int32_t status = fltLoad(&request);
    hostFreeBitmap(&bitmap);
    if (status > 1 || file.openCount() != 0) std::abort();
    return 0;
}
