// fltInfo: describes one page of a TIFF file that the host has opened.
#include <cstring>

#include "tiff/tiff_codes.h"
#include "frame/status.h"
#include "host/delegation.h"
#include "host/format_codes.h"
#include "host/host_block.h"
#include "host/platform.h"
#include "host/requests.h"
#include "tiff/image_descriptor.h"
#include "tiff/page_opening.h"

namespace {

// A value that classify returns and fillRecord copies out. The name points at a string literal, so
// nothing here owns or frees it.
struct Classification {
    uint32_t format;
    const char* name;  // null: the record's name is left as the host gave it
    uint32_t flags;
};

// Photometric values other than separated and YCbCr, among them gray, palette and RGB, share the
// plain format code.
uint32_t byPhotometric(int32_t photometric, uint32_t plain, uint32_t cmyk, uint32_t ycc) {
    return photometric == tiff::kSeparated ? cmyk : photometric == tiff::kYcbcr ? ycc : plain;
}

// The stream version is tested before the compression, because the G4 variant has one fixed format
// and its compression decides no more than the name. Otherwise the compression picks the family,
// and for uncompressed, LZW and PackBits pages the photometric value picks the member: LZW with
// separated data gives FMT_TIF_CMYK_LZW.
Classification classify(const TiffStream& stream, const ImageDescriptor& d) {
    if (stream.version == kG4VariantVersion)
        return {FMT_TIF_G4_VARIANT, d.compression == tiff::kCcittGroup4 ? "CCITT Group 4 Fax" : nullptr, 0};
    switch (d.compression) {
    case tiff::kUncompressed: {
        uint32_t format = byPhotometric(d.photometric, FMT_TIF, FMT_TIF_CMYK, FMT_TIF_YCC);
        // An EXIF directory changes the plain and YCbCr codes; a CMYK page keeps FMT_TIF_CMYK.
        if (d.flags & DESC_EXIF) {
            if (format == FMT_TIF) format = FMT_TIF_EXIF;
            else if (format == FMT_TIF_YCC) format = FMT_TIF_EXIF_YCC;
        }
        return {format, nullptr, 0};
    }
    case tiff::kModifiedHuffman: return {FMT_TIF_MH, "CCITT", 0};
    case tiff::kCcittGroup3:
        // Bit 0 of T4Options marks two-dimensional coding: options 0 or 4 give the 1D code, 1 or 5
        // the 2D code.
        return {(d.t4Options & 1) ? FMT_TIF_G3_2D : FMT_TIF_G3_1D, "CCITT Group 3 Fax",
                INFO_CCITT_FAX};
    case tiff::kCcittGroup4: return {FMT_TIF_G4, "CCITT Group 4 Fax", INFO_CCITT_FAX};
    case tiff::kLzw:
        return {byPhotometric(d.photometric, FMT_TIF_LZW, FMT_TIF_CMYK_LZW, FMT_TIF_YCC_LZW),
                "LZW", 0};
    case tiff::kPackBits:
        return {byPhotometric(d.photometric, FMT_TIF_PACKBITS, FMT_TIF_CMYK_PACKBITS,
                              FMT_TIF_YCC_PACKBITS),
                "Run Length", 0};
    case tiff::kJbig: return {FMT_TIF_JBIG, "JBIG", 0};
    // A compression that no case lists is still described, under the name Unknown, rather than
    // refused.
    default: return {FMT_TIF_UNKNOWN, "Unknown", 0};
    }
}

// JPEG (old and new style) and the JBIG variant another filter takes.
bool isRefusedCompression(int32_t c) {
    return c == tiff::kOldJpeg || c == tiff::kJpeg || c == tiff::kJbigVariant;
}

// Expects a width and height of at least 1, which describe checks first. Flags are added to
// infoFlags, so bits set there beforehand survive.
void fillRecord(FileInfoRecord& info, const ImageDescriptor& d, const Classification& c,
                uint32_t page) {
    info.format = c.format;
    if (c.name) {
        // The whole field is cleared and at most one byte less than its size is copied, so the
        // name ends in a zero even if it had to be cut.
        std::memset(info.compressionName, 0, sizeof info.compressionName);
        std::strncpy(info.compressionName, c.name, sizeof info.compressionName - 1);
    }
    info.infoFlags |= c.flags;
    info.width = d.width;
    info.height = d.height;
    info.bitsPerPixel = d.bitsPerPixel;
    info.viewPerspective = d.orientationCode;
    info.xResolution = d.xResolution;
    info.yResolution = d.yResolution;
    info.colorOrder = colorOrderOf(d);
    // Reported only: wraps like the host's own 32-bit arithmetic.
    const uint32_t rowBytes =
        ((static_cast<uint32_t>(d.width) * static_cast<uint32_t>(d.bitsPerPixel) + 31) / 8) & ~3u;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits give (240 + 31) / 8 = 33, masked to 32, and
    // 5 such rows make 160.
    info.imageSize = rowBytes * static_cast<uint32_t>(d.height);
    // DESC_NO_COLORMAP stands until a usable ColorMap entry clears it, so an 8-bit page with a
    // palette does not get this flag.
    if ((d.flags & DESC_NO_COLORMAP) && d.bitsPerPixel == 8) info.infoFlags |= INFO_GRAY_WITHOUT_COLORMAP;
    info.pageNumber = page;
    // Without a count the total is the page's own number; describe replaces it when the host asked
    // for counting.
    info.totalPages = page;
}

bool countPagesAsked(const FileOptions& options) {
    return options.extendedOptions &&
           (options.extendedOptions[kExtendedCountPagesByte] & kExtendedCountPagesBit);
}

// Sizes a host can take: 1 .. 2^31 - 1 pixels each way.
bool describableSize(const ImageDescriptor& d) { return d.width >= 1 && d.height >= 1; }

// Opens the page in Summary mode, then settles who answers for it. The tests come before
// fillRecord, so a page refused by them leaves the record as it was.
Status describe(InfoRequest* request, ImageDescriptor& d) {
    const bool countPages = countPagesAsked(request->options);
    OpenedPage opened;
    const Status status = openPageAt(static_cast<int32_t>(request->fileHandle),
                                     request->options.pageNumber, InterpretMode::Summary, d,
                                     opened, countPages);
    if (status != FLT_OK) return status;
    const TiffStream& stream = opened.stream;

    if (isRefusedCompression(d.compression) && stream.version != kG4VariantVersion)
        return FLT_NOT_RECOGNISED;
    // For private compressions Summary mode loads the strip arrays as well, so the descriptor
    // handed on carries them. The size test comes after this branch and does not apply to
    // delegated pages.
    if (isPrivateCompression(d.compression) && stream.version != kG4VariantVersion) {
        const Status delegated = delegateInfo(request, stream.handle, d);
        if (delegated == FLT_OK) request->info->format = FMT_TIF_PRIVATE;
        return delegated;
    }
    // Width and height start at -1 in the descriptor, so a page lacking either entry ends here.
    if (!describableSize(d)) return FLT_NOT_RECOGNISED;

    FileInfoRecord& info = *request->info;
    fillRecord(info, d, classify(stream, d), opened.page);
    if (countPages) info.totalPages = opened.totalPages;
    return FLT_OK;
}

// What the host hears: a file that is not TIFF, or a page that cannot be
// interpreted, is not recognised, so that the host may try other filters;
// every other status travels unchanged.
Status infoAnswer(Status status) { return status == FLT_ERR_FORMAT ? FLT_NOT_RECOGNISED : status; }

}  // namespace

FLT_EXPORT Status FLT_STDCALL fltInfo(InfoRequest* request) {
    if (!request || !request->info) return FLT_ERR_PARAMETER;
    HostBlock<ImageDescriptor> descriptor;
    if (!descriptor.allocate(1)) return FLT_ERR_NOMEM;
    // Zeroed before describe, because the release below runs even if the page could not be opened
    // and must then find null array pointers.
    std::memset(descriptor.get(), 0, sizeof(ImageDescriptor));
    const Status status = describe(request, *descriptor.get());
    // Runs on success as well as failure. After a failed interpretation interpretIfd has already
    // freed the arrays and left the pointers null, so this second call does nothing.
    releaseDescriptorArrays(*descriptor.get());
    return infoAnswer(status);
}
