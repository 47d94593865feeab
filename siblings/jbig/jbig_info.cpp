// fltInfo of the JBIG sibling: describes the BIE's one image. The TIFF
// module describes JBIG pages itself and never calls it; a host may, on a
// BIE file of its own.
#include <cstring>

#include "frame/status.h"
#include "host/requests.h"
#include "host/sizes.h"
#include "siblings/jbig/bie_header.h"
#include "siblings/jbig/jbig_entry_points.h"
#include "siblings/shared/request_checks.h"
#include "siblings/shared/sibling_file.h"

namespace {

constexpr char kCompressionName[] = "JBIG";

void describe(const BieHeader& header, FileInfoRecord& info) {
    info.width = static_cast<int32_t>(header.width);
    info.height = static_cast<int32_t>(header.height);
    info.bitsPerPixel = 1;
    // Reported in 32 bits, like the TIFF pages' image size (it may wrap).
    info.imageSize = static_cast<uint32_t>(((uint64_t(header.width) + 31) / 32 * 4) * header.height);
    std::memcpy(info.compressionName, kCompressionName, sizeof kCompressionName);
    info.viewPerspective = 0;
    info.colorOrder = 1;
    info.pageNumber = 1;
    info.totalPages = 1;
}

// Sizes that the host's signed fields can carry.
bool describable(const BieHeader& header) {
    return header.width <= kMaxHostSize && header.height <= kMaxHostSize;
}

}  // namespace

FLT_EXPORT int32_t FLT_STDCALL fltInfo(void* record) {
    InfoRequest* request = static_cast<InfoRequest*>(record);
    Status status = checkInfoRequest(request);
    if (status != FLT_OK) return status;
    SiblingFile file(request->fileName);
    if (!file.isOpen()) return FLT_ERR_OPEN;
    BieHeader header;
    uint32_t fileSize;
    status = readBieHeader(file.handle(), request->options, header, fileSize);
    if (status == FLT_ERR_FORMAT || status == FLT_ERR_IMAGE_TYPE) return FLT_NOT_RECOGNISED;
    if (status != FLT_OK) return status;
    if (!describable(header)) return FLT_NOT_RECOGNISED;
    describe(header, *request->info);
    return FLT_OK;
}
