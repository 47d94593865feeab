// fltInfo of the private sibling: describes the file's one image. The
// format code is left to the TIFF module, which sets FMT_TIF_PRIVATE.
#include "frame/status.h"
#include "host/requests.h"
#include "siblings/private/private_entry_points.h"
#include "siblings/shared/request_checks.h"
#include "siblings/shared/sibling_file.h"
#include "siblings/private/private_format.h"

namespace {

void copyName(char* field, const char* name) {
    // Both names are far shorter than the 20-byte field.
    int i = 0;
    for (; name[i]; ++i) field[i] = name[i];
    field[i] = 0;
}

void describe(const PrivateHeader& header, FileInfoRecord& info) {
    info.width = static_cast<int32_t>(header.width);
    info.height = static_cast<int32_t>(header.height);
    info.bitsPerPixel = static_cast<int32_t>(header.bitsPerPixel);
    const uint64_t paddedRow = ((uint64_t(header.width) * header.bitsPerPixel + 31) / 8) & ~3ull;
    // Reported in 32 bits, like the TIFF pages' image size.
    info.imageSize = static_cast<uint32_t>(paddedRow * header.height);
    copyName(info.compressionName,
             header.coding == PrivateCoding::RunLength ? "Private RLE" : "Private");
    info.viewPerspective = 0;
    info.colorOrder = header.bitsPerPixel > 16 ? 0 : 1;
    info.pageNumber = 1;
    info.totalPages = 1;
    info.xResolution = static_cast<int32_t>(header.xResolution);
    info.yResolution = static_cast<int32_t>(header.yResolution);
    if (header.bitsPerPixel == 8) info.infoFlags |= INFO_GRAY_WITHOUT_COLORMAP;
}

}  // namespace

FLT_EXPORT int32_t FLT_STDCALL fltInfo(void* record) {
    InfoRequest* request = static_cast<InfoRequest*>(record);
    Status status = checkInfoRequest(request);
    if (status != FLT_OK) return status;
    SiblingFile file(request->fileName);
    if (!file.isOpen()) return FLT_ERR_OPEN;
    PrivateHeader header;
    status = readPrivateHeader(file.handle(), header);
    if (status != FLT_OK) return status;
    describe(header, *request->info);
    return FLT_OK;
}
