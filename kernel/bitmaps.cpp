// Host bitmaps: the descriptor, pixel memory from the system allocator, the
// access nesting, and row transfers that stay inside the pixel memory.
// Live pixel blocks are kept in a set, so that freeing a copy of a
// descriptor whose memory is already gone is caught instead of freeing
// twice.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "qxtif/host_kernel.h"
#include "kernel/kernel_export.h"
#include "kernel/kernel_state.h"

namespace {

constexpr uint32_t kPixelsPresent = 0x1;  // hostFlags
constexpr int64_t kMaxBytes = 0x7FFFFFFF;

std::mutex pixelLock;
std::unordered_set<void*> livePixels;

// Rows are padded to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, so 32 bytes. The 64-bit arithmetic keeps a large width from overflowing before the caller
// checks the result.
int64_t rowBytesFor(int64_t width, int64_t bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// The test for a positive bytesPerLine also protects the division in rowsIn, which has no check of
// its own.
bool hasPixels(const HostBitmap* bitmap) {
    return bitmap && bitmap->pixels && (bitmap->hostFlags & kPixelsPresent) &&
           bitmap->bytesPerLine > 0;
}

// Bytes from the start of row to the end of the pixel memory; 0 when row
// lies outside the bitmap.
int64_t bytesFromRow(const HostBitmap* bitmap, int32_t row) {
    if (row < 0 || row >= bitmap->height) return 0;
    return int64_t{bitmap->height - row} * bitmap->bytesPerLine;
}

// Rounds up, so a row transferred only in part still counts: 100 bytes at 32 per line give 4 rows.
int32_t rowsIn(int64_t bytes, int32_t bytesPerLine) {
    return static_cast<int32_t>((bytes + bytesPerLine - 1) / bytesPerLine);
}

int32_t storeRows(HostBitmap* bitmap, const void* data, int32_t firstRow, int64_t byteCount) {
    if (!hasPixels(bitmap) || !data || byteCount <= 0) return 0;
    int64_t room = bytesFromRow(bitmap, firstRow);
    if (room == 0) return 0;
    // Excess data is cut at the end of the pixel memory: with 10 rows of 32 bytes, 100 bytes
    // stored from row 8 shrink to 64, and the answer is 2 rows.
    int64_t bytes = byteCount < room ? byteCount : room;
    std::memcpy(bitmap->pixels + int64_t{firstRow} * bitmap->bytesPerLine, data,
                static_cast<size_t>(bytes));
    return rowsIn(bytes, bitmap->bytesPerLine);
}

}  // namespace

KERNEL_EXPORT int32_t FLT_STDCALL hostInitBitmap(HostBitmap* bitmap, int32_t width, int32_t height,
                                                 int32_t bitsPerPixel) {
    if (!bitmap) return 0;
    // Clearing comes before the size checks, so a refused size still leaves a defined, empty
    // descriptor. A pixels pointer already held is dropped without being freed, so such a bitmap
    // must go through hostFreeBitmap first.
    std::memset(bitmap, 0, sizeof(*bitmap));
    bitmap->lowBit = -1;
    bitmap->highBit = -1;
    bitmap->valueLowBit = -1;
    bitmap->valueHighBit = -1;
    if (width < 0 || height < 0 || bitsPerPixel < 1 || bitsPerPixel > 64) return 0;
    int64_t rowBytes = rowBytesFor(width, bitsPerPixel);
    // The first test bounds rowBytes so that the product with height fits in 64 bits. A zero width
    // or height passes here, but hostAllocBitmap refuses it.
    if (rowBytes > kMaxBytes || rowBytes * height > kMaxBytes) return 0;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->bytesPerLine = static_cast<int32_t>(rowBytes);
    return 1;
}

KERNEL_EXPORT int32_t FLT_STDCALL hostAllocBitmap(HostBitmap* bitmap, int32_t flag) {
    if (kernel::countCallAndCheckFault(KERNEL_FAULT_ALLOC)) return 0;
    // A descriptor that already holds memory is refused, because overwriting its pointer would
    // leak the block.
    if (!bitmap || flag != 1 || bitmap->pixels || (bitmap->hostFlags & kPixelsPresent)) return 0;
    if (bitmap->width < 1 || bitmap->height < 1 || bitmap->bitsPerPixel < 1 ||
        bitmap->bitsPerPixel > 64)
        return 0;
    if (bitmap->bytesPerLine < rowBytesFor(bitmap->width, bitmap->bitsPerPixel)) return 0;
    int64_t bytes = int64_t{bitmap->bytesPerLine} * bitmap->height;
    if (bytes > kMaxBytes || static_cast<uint64_t>(bytes) > kernel::blockLimit()) return 0;
    void* pixels = std::calloc(static_cast<size_t>(bytes), 1);
    if (!pixels) return 0;
    {
        std::lock_guard<std::mutex> guard(pixelLock);
        livePixels.insert(pixels);
    }
    bitmap->pixels = static_cast<uint8_t*>(pixels);
    bitmap->hostFlags |= kPixelsPresent;
    bitmap->hostState = 0;
    kernel::noteBitmapAllocated();
    return 1;
}

KERNEL_EXPORT int32_t FLT_STDCALL hostAccessBitmap(HostBitmap* bitmap) {
    if (!hasPixels(bitmap)) return 0;
    ++bitmap->hostState;
    return 1;
}

KERNEL_EXPORT int32_t FLT_STDCALL hostReleaseBitmap(HostBitmap* bitmap) {
    if (!bitmap || bitmap->hostState == 0) return 0;
    --bitmap->hostState;
    return 1;
}

// Open accesses do not prevent freeing; the nesting count is simply reset. A second call on the
// same descriptor finds null pixels and returns 0, while a copy still holding the old address is
// caught by the set.
KERNEL_EXPORT int32_t FLT_STDCALL hostFreeBitmap(HostBitmap* bitmap) {
    if (!bitmap || !bitmap->pixels) return 0;
    {
        std::lock_guard<std::mutex> guard(pixelLock);
        // The address leaves the set before it is freed: afterwards another thread's calloc could
        // return the same address and insert it, and a late erase would remove that live entry.
        if (livePixels.erase(bitmap->pixels) == 0)
            kernel::fatal("hostFreeBitmap: pixel memory not live", bitmap->pixels);
    }
    std::free(bitmap->pixels);
    bitmap->pixels = nullptr;
    bitmap->hostFlags &= ~kPixelsPresent;
    bitmap->hostState = 0;
    kernel::noteBitmapFreed();
    return 1;
}

KERNEL_EXPORT int32_t FLT_STDCALL hostPutRows(HostBitmap* bitmap, const void* data,
                                              int32_t firstRow, uint32_t byteCount) {
    return storeRows(bitmap, data, firstRow, byteCount);
}

KERNEL_EXPORT int32_t FLT_STDCALL hostPutRowsEx(HostBitmap* bitmap, uintptr_t value,
                                                const void* data, int32_t firstRow,
                                                int32_t rowCount) {
    if (!hasPixels(bitmap) || rowCount <= 0) return 0;
    bitmap->hostReserved24[0] = static_cast<uint32_t>(value);
    // Widening to 64 bits first keeps the shift by 32 defined where uintptr_t has only 32 bits;
    // the upper word is then 0.
    bitmap->hostReserved24[1] = static_cast<uint32_t>(uint64_t{value} >> 32);
    return storeRows(bitmap, data, firstRow, int64_t{rowCount} * bitmap->bytesPerLine);
}

KERNEL_EXPORT int32_t FLT_STDCALL hostGetRows(HostBitmap* bitmap, void* buffer, int32_t row,
                                              uint32_t byteCount) {
    if (!buffer) return 0;
    // Without pixels, or with row outside the bitmap, room is 0, so the whole buffer is zeroed and
    // the answer is 0 rows.
    int64_t room = hasPixels(bitmap) ? bytesFromRow(bitmap, row) : 0;
    int64_t bytes = byteCount < room ? byteCount : room;
    if (bytes > 0)
        std::memcpy(buffer, bitmap->pixels + int64_t{row} * bitmap->bytesPerLine,
                    static_cast<size_t>(bytes));
    // The caller sized its buffer for byteCount: nothing of it stays unset.
    std::memset(static_cast<uint8_t*>(buffer) + bytes, 0, static_cast<size_t>(byteCount - bytes));
    return bytes > 0 ? rowsIn(bytes, bitmap->bytesPerLine) : 0;
}
