// fltLoad of the private sibling: describes the host bitmap, builds its
// palette, and delivers the rows through the request's row callback.
#include <cstring>

#include "frame/status.h"
#include "host/host_block.h"
#include "host/requests.h"
#include "siblings/private/private_entry_points.h"
#include "siblings/shared/request_checks.h"
#include "siblings/shared/sibling_file.h"
#include "siblings/private/private_format.h"
#include "siblings/private/private_rows.h"

namespace {

// Bytes of one row of `width` pixels, in 64 bits (the bitmap's fields are
// the host's and not trusted to be sane).
uint64_t rowBytesOf(int32_t width, uint32_t bitsPerPixel) {
    return (uint64_t(width) * bitsPerPixel + 7) / 8;
}

bool bitmapTakes(const HostBitmap& bitmap, const PrivateHeader& header) {
    return bitmap.width >= 1 && bitmap.height >= 1 &&
           bitmap.bitsPerPixel == static_cast<int32_t>(header.bitsPerPixel) &&
           bitmap.bytesPerLine >= 0 &&
           uint64_t(bitmap.bytesPerLine) >= rowBytesOf(bitmap.width, header.bitsPerPixel);
}

// 1-bit pixels are black at 0 and white at 1; 8-bit pixels are gray levels.
int32_t fillPalette(uint32_t bitsPerPixel, uint8_t (&entries)[256 * 4]) {
    std::memset(entries, 0, sizeof entries);
    const int32_t count = bitsPerPixel == 1 ? 2 : 256;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t gray = static_cast<uint8_t>(bitsPerPixel == 1 ? i * 255 : i);
        entries[4 * i] = entries[4 * i + 1] = entries[4 * i + 2] = gray;
    }
    return count;
}

void describeBitmap(HostBitmap& bitmap, const PrivateHeader& header) {
    bitmap.xResolution = static_cast<int32_t>(header.xResolution);
    bitmap.yResolution = static_cast<int32_t>(header.yResolution);
    bitmap.viewPerspective = 0;
    bitmap.colorOrder = header.bitsPerPixel > 16 ? 0 : 1;
    if (header.bitsPerPixel > 8) {
        bitmap.colorCount = 0;
        return;
    }
    uint8_t entries[256 * 4];
    const int32_t count = fillPalette(header.bitsPerPixel, entries);
    // As for the TIFF pages: the host asks for a palette by a colour count.
    if (bitmap.colorCount > 0) bitmap.palette = hostCreatePalette(entries, bitmap.colorCount);
    bitmap.colorCount = count;
}

uint32_t deliveryFlags(int32_t row, int32_t height) {
    uint32_t flags = ROW_ALWAYS;
    if (row == 0) flags |= ROW_FIRST;
    if (row + 1 == height) flags |= ROW_LAST;
    return flags;
}

// Rows in the bitmap's geometry: a file row wider than the bitmap is cut,
// a narrower one padded with zeros; rows beyond the file's height are zero.
Status deliverRows(const LoadRequest& request, HostBitmap& bitmap, int32_t handle,
                   const PrivateHeader& header) {
    PrivateRowReader reader;
    Status status = reader.open(handle, header);
    if (status != FLT_OK) return status;
    // bitmapTakes made bytesPerLine at least one row of the bitmap's width.
    const uint32_t rowSpan = static_cast<uint32_t>(bitmap.bytesPerLine);
    HostBlock<uint8_t> row;
    if (!row.allocate(rowSpan)) return FLT_ERR_NOMEM;
    // Bytes past `keep` are never written: they stay zero for every row.
    std::memset(row.get(), 0, rowSpan);
    const uint64_t bitmapRow = rowBytesOf(bitmap.width, header.bitsPerPixel);
    const uint32_t keep =
        static_cast<uint32_t>(bitmapRow < header.rowBytes ? bitmapRow : header.rowBytes);
    for (int32_t y = 0; y < bitmap.height; ++y) {
        if (static_cast<uint32_t>(y) < header.height)
            reader.readRow(row.get(), keep);
        else
            std::memset(row.get(), 0, keep);
        if (reader.status() != FLT_OK) return reader.status();
        const int32_t answer = request.rowCallback(request.callbackContext, &bitmap, row.get(),
                                                   deliveryFlags(y, bitmap.height), y, 1,
                                                   request.callbackUser);
        if (answer != 1) return answer;
    }
    return FLT_OK;
}

}  // namespace

FLT_EXPORT int32_t FLT_STDCALL fltLoad(void* record) {
    LoadRequest* request = static_cast<LoadRequest*>(record);
    Status status = checkLoadRequest(request);
    if (status != FLT_OK) return status;
    SiblingFile file(request->fileName);
    if (!file.isOpen()) return FLT_ERR_OPEN;
    PrivateHeader header;
    status = readPrivateHeader(file.handle(), header);
    // Nothing recognisable is a broken page here: the TIFF file said it was ours.
    if (status == FLT_NOT_RECOGNISED) return FLT_ERR_FORMAT;
    if (status != FLT_OK) return status;
    HostBitmap& bitmap = *request->bitmap;
    if (!bitmapTakes(bitmap, header)) return FLT_ERR_BITS_PER_PIXEL;
    describeBitmap(bitmap, header);
    return deliverRows(*request, bitmap, file.handle(), header);
}
