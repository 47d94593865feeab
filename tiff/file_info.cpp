// fltInfo: describes one page of a TIFF file that the host has opened.
#include <cstring>

#include "frame/status.h"
#include "host/delegation.h"
#include "host/format_codes.h"
#include "host/host_block.h"
#include "host/host_file.h"
#include "host/platform.h"
#include "host/requests.h"
#include "tiff/image_descriptor.h"
#include "tiff/tiff_header.h"

namespace {

constexpr uint32_t kCountAllPages = 65535;

struct Classification {
    uint32_t format;
    const char* name;  // null: the record's name is left as the host gave it
    uint32_t flags;
};

uint32_t byPhotometric(int32_t photometric, uint32_t plain, uint32_t cmyk, uint32_t ycc) {
    return photometric == 5 ? cmyk : photometric == 6 ? ycc : plain;
}

Classification classify(const TiffStream& stream, const ImageDescriptor& d) {
    if (stream.version == kG4VariantVersion)
        return {FMT_TIF_G4_VARIANT, d.compression == 4 ? "CCITT Group 4 Fax" : nullptr, 0};
    switch (d.compression) {
    case 1: {
        uint32_t format = byPhotometric(d.photometric, FMT_TIF, FMT_TIF_CMYK, FMT_TIF_YCC);
        if (d.flags & DESC_EXIF) {
            if (format == FMT_TIF) format = FMT_TIF_EXIF;
            else if (format == FMT_TIF_YCC) format = FMT_TIF_EXIF_YCC;
        }
        return {format, nullptr, 0};
    }
    case 2: return {FMT_TIF_MH, "CCITT", 0};
    case 3:
        return {(d.t4Options & 1) ? FMT_TIF_G3_2D : FMT_TIF_G3_1D, "CCITT Group 3 Fax",
                INFO_CCITT_FAX};
    case 4: return {FMT_TIF_G4, "CCITT Group 4 Fax", INFO_CCITT_FAX};
    case 5:
        return {byPhotometric(d.photometric, FMT_TIF_LZW, FMT_TIF_CMYK_LZW, FMT_TIF_YCC_LZW),
                "LZW", 0};
    case 32773:
        return {byPhotometric(d.photometric, FMT_TIF_PACKBITS, FMT_TIF_CMYK_PACKBITS,
                              FMT_TIF_YCC_PACKBITS),
                "Run Length", 0};
    case 34661: return {FMT_TIF_JBIG, "JBIG", 0};
    default: return {FMT_TIF_UNKNOWN, "Unknown", 0};
    }
}

bool isRefusedCompression(int32_t c) { return c == 6 || c == 7 || c == 34709; }

void fillRecord(FileInfoRecord& info, const ImageDescriptor& d, const Classification& c,
                uint32_t page) {
    info.format = c.format;
    if (c.name) {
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
    info.imageSize = rowBytes * static_cast<uint32_t>(d.height);
    if ((d.flags & DESC_NO_COLORMAP) && d.bitsPerPixel == 8) info.infoFlags |= INFO_GRAY_WITHOUT_COLORMAP;
    info.pageNumber = page;
    info.totalPages = page;
}

bool countPagesAsked(const FileOptions& options) {
    return options.extendedOptions &&
           (options.extendedOptions[kExtendedCountPagesByte] & kExtendedCountPagesBit);
}

// Pages from the current one to the end of the chain, the current one
// included; 0 when the walk fails.
uint32_t pagesFromCurrent(TiffStream& stream) {
    uint32_t entryPos = stream.entryPos;
    if (!seekTo(stream.handle, entryPos)) return 0;
    uint32_t page = kCountAllPages;
    return seekToPage(stream, page, entryPos) == FLT_OK ? page : 0;
}

Status describe(InfoRequest* request, ImageDescriptor& d) {
    TiffStream stream;
    stream.handle = static_cast<int32_t>(request->fileHandle);
    const int32_t size = fileSizeOf(stream.handle);
    stream.endPos = size > 0 ? static_cast<uint32_t>(size) : 0;
    if (size < 0 || !seekTo(stream.handle, 0) || readTiffHeader(stream) != FLT_OK)
        return FLT_NOT_RECOGNISED;

    const int32_t asked = request->options.pageNumber;
    const uint32_t wanted = asked < 1 ? 1 : static_cast<uint32_t>(asked);
    uint32_t page = wanted;
    uint32_t entryPos = stream.ifdOffset + 2;
    if (seekToPage(stream, page, entryPos) != FLT_OK) {
        // Describe the last IFD the walk reached completely.
        stream.entryPos = entryPos;
        if (!seekTo(stream.handle, entryPos)) return FLT_NOT_RECOGNISED;
    }

    const int32_t result = interpretIfd(stream, d, InterpretMode::Summary);
    if (result == 0) return FLT_NOT_RECOGNISED;
    if (result != 1) return result;

    if (isRefusedCompression(d.compression) && stream.version != kG4VariantVersion)
        return FLT_NOT_RECOGNISED;
    if (isPrivateCompression(d.compression) && stream.version != kG4VariantVersion) {
        const Status status = delegateInfo(request, stream.handle, d);
        if (status == FLT_OK) request->info->format = FMT_TIF_PRIVATE;
        return status;
    }

    FileInfoRecord& info = *request->info;
    fillRecord(info, d, classify(stream, d), page);
    if (countPagesAsked(request->options) && wanted <= page) {
        const uint32_t more = pagesFromCurrent(stream);
        if (more) info.totalPages = page - 1 + more;
    }
    return FLT_OK;
}

}  // namespace

FLT_EXPORT Status FLT_STDCALL fltInfo(InfoRequest* request) {
    if (!request || !request->info) return FLT_ERR_PARAMETER;
    HostBlock<ImageDescriptor> descriptor;
    if (!descriptor.allocate(1)) return FLT_ERR_NOMEM;
    std::memset(descriptor.get(), 0, sizeof(ImageDescriptor));
    const Status status = describe(request, *descriptor.get());
    releaseDescriptorArrays(*descriptor.get());
    return status;
}
