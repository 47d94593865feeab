/*
 * Turns the descriptor of a fax page into the parameter and strip blocks of the fax codec library
 * and starts the decoding. readFax builds both blocks as locals from the descriptor and the
 * reader's target, hands them over by address together with the reader's callback, and returns the
 * library's answer unchanged. The strip arrays stay the reader's: the strip block only points at
 * them.
 */
#include "load/fax_reader.h"

#include "tiff/tiff_codes.h"

namespace {

constexpr uint32_t kT4TwoDimensional = 0x1;  // T4Options bit 0

uint32_t faxKindOf(const ImageDescriptor& d) {
    // Group 4 is settled by the compression alone. For the rest bit 0 of T4Options decides, so a
    // value of 5 gives FAX_G3_2D and 4 gives FAX_G3_1D.
    if (d.compression == tiff::kCcittGroup4) return FAX_G4;
    return (d.t4Options & kT4TwoDimensional) ? FAX_G3_2D : FAX_G3_1D;
}

// The orientation bit of the flags word, from the host's orientation code
// of the page (Orientation 1..8 has the codes 0, 1, 3, 2, 5, 4, 7, 8).
uint32_t orientationBitOf(uint32_t orientationCode) {
    switch (orientationCode) {
    case 1: return FAX_ORIENT_TOP_RIGHT;     // 2
    case 3: return FAX_ORIENT_BOTTOM_RIGHT;  // 3
    case 2: return 0;                        // 4
    case 5: return FAX_ORIENT_LEFT_TOP;      // 5
    case 4: return FAX_ORIENT_RIGHT_TOP;     // 6
    case 7: return FAX_ORIENT_RIGHT_BOTTOM;  // 7
    case 8: return FAX_ORIENT_LEFT_BOTTOM;   // 8
    default: return FAX_ORIENT_TOP_LEFT;     // 1, or none
    }
}

}  // namespace

FaxParameters faxParametersOf(const ImageDescriptor& d, const HostBitmap& target,
                              const FileOptions& options) {
    FaxParameters parameters{};
    parameters.kind = faxKindOf(d);
    parameters.width = target.width;
    parameters.height = target.height;
    parameters.bitsPerPixel = 1;
    parameters.xResolution = d.xResolution != 0 ? d.xResolution : options.defaultXResolution;
    parameters.yResolution = d.yResolution != 0 ? d.yResolution : options.defaultYResolution;
    parameters.reserved6 = 0;
    // This plain assignment has to come before the two steps below, which only add bits to the
    // word.
    parameters.flags = orientationBitOf(d.orientationCode);
    if (d.photometric != tiff::kWhiteIsZero) parameters.flags |= FAX_NOT_WHITE_IS_ZERO;
    if (d.fillOrder != tiff::kMsbFirst) parameters.flags |= FAX_REVERSED_BITS;
    return parameters;
}

FaxStripInfo faxStripInfoOf(const ImageDescriptor& d, const HostBitmap& target,
                            const uint32_t* stripOffsets, const uint32_t* stripByteCounts) {
    FaxStripInfo strips{};
    strips.stripWidth = d.tileWidth;
    strips.rowsPerStrip = d.rowsPerStrip;
    // A count of zero or less gives no usable strip height. When the strips are as wide as the
    // target, the full height is used instead; strips of another width keep the count as it
    // stands.
    if (target.width == d.tileWidth && d.rowsPerStrip <= 0) strips.rowsPerStrip = target.height;
    strips.stripOffsets = stripOffsets;
    strips.stripByteCounts = stripByteCounts;
    strips.stripCount = d.stripCount;
    return strips;
}

Status readFax(const PageReader& reader, LoadRequest& request) {
    const ImageDescriptor& d = *reader.descriptor;
    const FaxParameters parameters = faxParametersOf(d, *reader.target, request.options);
    const FaxStripInfo strips =
        faxStripInfoOf(d, *reader.target, reader.stripOffsets, reader.stripByteCounts);
    // The library reads one flag per strip: flags that do not cover every
    // strip (a private compression tag with fewer values than the page has
    // strips) are not handed on.
    const uint8_t* stripFlags = d.privateCount >= d.stripCount ? d.stripFlags : nullptr;
    return faxDecodeStrips(&request, reader.handle, &parameters, &strips, reader.callbackContext,
                           reader.target, reader.callback, 1, reader.callbackUser, stripFlags);
}
