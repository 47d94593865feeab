// The library's two operations: the only code that sees the host's
// records. Each checks what it was handed, works out the page and runs
// the page decoder or encoder.
#include "fax/page_decoder.h"
#include "fax/page_encoder.h"
#include "host/fax_codec.h"
#include "host/sizes.h"

// Exported through QXFAX27R.def on Windows (names and ordinals), by
// default visibility elsewhere.
#if defined(_WIN32)
#define FAX_EXPORT extern "C"
#else
#define FAX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

bool isFaxKind(uint32_t kind) { return kind == FAX_G3_1D || kind == FAX_G3_2D || kind == FAX_G4; }

// A 1-bit bitmap whose rows hold its width.
Status checkBilevel(const HostBitmap& bitmap) {
    // The sign of bytesPerLine is tested before its cast, because a negative value would turn into
    // a huge unsigned one and pass. The width is cast as well, so both callers make sure first
    // that it is 1 or more. A width of 10 needs 2 bytes per line; a longer, padded line is
    // accepted.
    if (bitmap.bitsPerPixel != 1 || bitmap.bytesPerLine < 0 ||
        *packedRowBytes(static_cast<uint32_t>(bitmap.width), 1) >
            static_cast<uint32_t>(bitmap.bytesPerLine))
        return FLT_ERR_BITS_PER_PIXEL;
    return FLT_OK;
}

// A separated-plane page arrives as a plane bitmap that stacks its planes,
// each as tall as the host's bitmap in the request.
uint32_t planesOf(const LoadRequest* request, const HostBitmap& target) {
    if (!request || !request->bitmap || request->bitmap == &target) return 1;
    const int32_t hostHeight = request->bitmap->height;
    // The host's height is tested before it divides. A target of 300 rows for a host bitmap of 100
    // gives 3 planes; 250 rows is no whole number of planes, so that page is taken as a single
    // one.
    if (hostHeight < 1 || target.height % hostHeight != 0) return 1;
    return static_cast<uint32_t>(target.height / hostHeight);
}

}  // namespace

FAX_EXPORT int32_t FLT_STDCALL faxDecodeStrips(LoadRequest* request, int32_t handle,
                                               const FaxParameters* parameters,
                                               const FaxStripInfo* strips, void* callbackContext,
                                               HostBitmap* target, RowCallback callback,
                                               int32_t rowsPerDelivery, uint32_t callbackUser,
                                               const uint8_t* stripFlags) {
    // The decoder's deliver passes one row per callback, so no other rowsPerDelivery can be
    // honoured.
    if (!parameters || !strips || !target || !callback || rowsPerDelivery != 1)
        return FLT_ERR_PARAMETER;
    // With the target's width and height tied here to values of 1 or more, checkBilevel and the
    // page decoder can cast both to unsigned.
    if (!isFaxKind(parameters->kind) || parameters->bitsPerPixel != 1 ||
        parameters->reserved6 != 0 || parameters->width < 1 || parameters->height < 1 ||
        parameters->width != target->width || parameters->height != target->height)
        return FLT_ERR_PARAMETER;
    // A strip count of 0 needs no tables: decodeSegment then finds each index past the end and
    // gives white rows without reading them.
    if (strips->stripCount != 0 && (!strips->stripOffsets || !strips->stripByteCounts))
        return FLT_ERR_PARAMETER;
    const Status bilevel = checkBilevel(*target);
    if (bilevel != FLT_OK) return bilevel;
    if (strips->stripWidth < 1) return FLT_ERR_IMAGE_TYPE;

    fax::FaxPage page{};
    page.handle = handle;
    page.kind = parameters->kind;
    page.reversedBits = (parameters->flags & FAX_REVERSED_BITS) != 0;
    page.target = target;
    page.stripWidth = strips->stripWidth;
    page.planes = planesOf(request, *target);
    page.planeHeight = static_cast<uint32_t>(target->height) / page.planes;
    const int32_t rowsPerStrip = strips->rowsPerStrip;
    // A value below 1, or one taller than a plane, means one strip per plane: with planes of 100
    // rows, 0 and 4000 both become 100. The result lies in 1..planeHeight, which the band
    // arithmetic relies on, so the plane height has to be known first.
    page.rowsPerStrip = rowsPerStrip < 1 || static_cast<uint32_t>(rowsPerStrip) > page.planeHeight
                            ? page.planeHeight
                            : static_cast<uint32_t>(rowsPerStrip);
    page.stripOffsets = strips->stripOffsets;
    page.stripByteCounts = strips->stripByteCounts;
    page.stripCount = strips->stripCount;
    page.stripFlags = stripFlags;
    page.callback = callback;
    page.callbackContext = callbackContext;
    page.callbackUser = callbackUser;
    return fax::decodePage(page);
}

FAX_EXPORT int32_t FLT_STDCALL faxEncodeStrips(SaveRequest* /*request*/, int32_t handle,
                                               HostBitmap* bitmap, int32_t stripCount,
                                               uint32_t kind, uint32_t /*conversionFlags*/,
                                               uint32_t /*passThrough1*/,
                                               uint32_t /*passThrough2*/, uint32_t* byteCount,
                                               uint32_t reversedBits, uint32_t reserved10,
                                               uint32_t reserved11) {
    if (!bitmap) return FLT_ERR_NO_BITMAP;
    // The count is cleared only once these checks pass: a refusal here leaves the caller's value
    // as it was, while the size and format checks below leave it 0.
    if (!byteCount || stripCount != 1 || !isFaxKind(kind) || reversedBits > 1 ||
        reserved10 != 0 || reserved11 != 0)
        return FLT_ERR_PARAMETER;
    *byteCount = 0;
    if (bitmap->width < 1 || bitmap->height < 1) return FLT_ERR_RANGE;
    const Status bilevel = checkBilevel(*bitmap);
    if (bilevel != FLT_OK) return bilevel;
    return fax::encodePage(fax::FaxEncoding{handle, bitmap, kind, reversedBits == 1}, *byteCount);
}
