// fltLoad of the JBIG sibling: decodes the BIE that the request's file
// holds (under the TIFF module's strip view: the page's strip) and delivers
// its rows, in the bitmap's geometry, through the request's row callback.
// The bitmap's description and palette are the TIFF module's; the bits
// arrive as the BIE holds them, and the palette the module made from the
// page's PhotometricInterpretation says which value is black.
#include <cstring>

#include "frame/status.h"
#include "host/host_block.h"
#include "host/requests.h"
#include "host/sizes.h"
#include "siblings/jbig/bie_decoder.h"
#include "siblings/jbig/bie_header.h"
#include "siblings/jbig/jbig_entry_points.h"
#include "siblings/shared/request_checks.h"
#include "siblings/shared/sibling_file.h"

namespace {

// The BIE after its header is read in blocks of this size.
constexpr uint32_t kInputBlock = 64 * 1024;

// A BIE may be wider than the bitmap (its rows are cut), but not without
// bound: decoding costs time and memory in the BIE's width.
uint64_t widestBie(int32_t bitmapWidth) { return 2 * uint64_t(uint32_t(bitmapWidth)) + 64; }

bool bitmapTakesBilevel(const HostBitmap& bitmap) {
    if (bitmap.width < 1 || bitmap.height < 1 || bitmap.bitsPerPixel != 1) return false;
    return bitmap.bytesPerLine >= 0 &&
           *packedRowBytes(uint32_t(bitmap.width), 1) <= uint32_t(bitmap.bytesPerLine);
}

// The delivery of rows to the host, one per call, in the bitmap's geometry.
struct Delivery {
    const LoadRequest& request;
    HostBitmap& bitmap;
    uint8_t* row;          // bytesPerLine bytes; past the bitmap's row, zeros
    uint32_t bitmapRowBytes;
    int32_t next = 0;      // the next row to deliver
    Status answer = FLT_OK;

    // Delivers `row` as the next row; false once the host answered
    // something other than 1 (kept in `answer`).
    bool deliver() {
        uint32_t flags = ROW_ALWAYS;
        if (next == 0) flags |= ROW_FIRST;
        if (next + 1 == bitmap.height) flags |= ROW_LAST;
        const int32_t reply = request.rowCallback(request.callbackContext, &bitmap, row, flags,
                                                  next, 1, request.callbackUser);
        ++next;
        if (reply != 1) answer = reply;
        return reply == 1;
    }

    bool done() const { return next == bitmap.height || answer != FLT_OK; }
};

// A decoded BIE row: cut or padded to the bitmap's row, its pad bits
// cleared. Decoding stops once the bitmap is full.
bool takeDecodedRow(void* context, const uint8_t* decoded, uint32_t rowBytes, uint32_t) {
    Delivery& d = *static_cast<Delivery*>(context);
    if (d.done()) return false;
    const uint32_t keep = rowBytes < d.bitmapRowBytes ? rowBytes : d.bitmapRowBytes;
    std::memcpy(d.row, decoded, keep);
    const uint32_t padBits = (8 - uint32_t(d.bitmap.width) % 8) % 8;
    if (keep == d.bitmapRowBytes) d.row[keep - 1] &= static_cast<uint8_t>(0xFF << padBits);
    d.deliver();
    return !d.done();
}

Status loadBie(const LoadRequest& request, HostBitmap& bitmap, int32_t handle) {
    BieHeader header;
    uint32_t fileSize;
    Status status = readBieHeader(handle, request.options, header, fileSize);
    if (status != FLT_OK) return status;
    if (header.width > widestBie(bitmap.width)) return FLT_ERR_FORMAT;

    BieDecoder decoder;
    status = decoder.prepare(header);
    if (status != FLT_OK) return status;
    ByteRange input;
    input.attach(handle, fileSize);
    status = input.stage(kInputBlock < fileSize ? kInputBlock : fileSize);
    if (status != FLT_OK) return status;
    input.select(kBieHeaderSize, fileSize);
    HostBlock<uint8_t> row;
    const uint32_t rowSpan = static_cast<uint32_t>(bitmap.bytesPerLine);
    if (!row.allocate(rowSpan)) return FLT_ERR_NOMEM;
    std::memset(row.get(), 0, rowSpan);

    Delivery delivery{request, bitmap, row.get(), *packedRowBytes(uint32_t(bitmap.width), 1)};
    status = decoder.decode(input, &takeDecodedRow, &delivery);
    if (status != FLT_OK) return status;
    // Rows the BIE did not give (it is shorter than the bitmap, ends early
    // or is damaged) arrive as zero bits.
    std::memset(row.get(), 0, rowSpan);
    while (!delivery.done()) delivery.deliver();
    return delivery.answer;
}

}  // namespace

FLT_EXPORT int32_t FLT_STDCALL fltLoad(void* record) {
    LoadRequest* request = static_cast<LoadRequest*>(record);
    const Status status = checkLoadRequest(request);
    if (status != FLT_OK) return status;
    if (!bitmapTakesBilevel(*request->bitmap)) return FLT_ERR_BITS_PER_PIXEL;
    SiblingFile file(request->fileName);
    if (!file.isOpen()) return FLT_ERR_OPEN;
    return loadBie(*request, *request->bitmap, file.handle());
}
