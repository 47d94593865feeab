// fltStartSaveData, fltSaveData, fltStopSaveData: a page of one strip whose
// data the host codes itself and hands over in blocks. Start opens the file
// and writes the page's IFD with a strip of 0 bytes and links it into the
// file; every data call appends its block at the end of the file, where the
// strip grows; stop writes the strip's byte count and closes the file. The
// module keeps nothing between the calls: the open handle, the IFD's place
// and the running byte count live in the host's request.
#include <cstring>

#include "qxtif/entry_points.h"
#include "qxtif/status.h"
#include "host/file_writer.h"
#include "qxtif/host_kernel.h"
#include "qxtif/save_requests.h"
#include "save/page_ifd.h"
#include "save/page_link.h"
#include "save/save_checks.h"
#include "save/strip_finalisation.h"
#include "save/write_opener.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr int32_t kNoFile = -1;

// The Compression values whose data the load readers take as one strip.
bool isIncrementalCompression(int32_t compression) {
    switch (compression) {
    case tiff::kModifiedHuffman: case tiff::kCcittGroup3: case tiff::kCcittGroup4:
    case tiff::kLzw: case tiff::kPackBits:
        return true;
    default:
        return false;
    }
}

// The checks made before the file is touched.
Status checkStart(const SaveDataRequest& request) {
    const int32_t depth = request.bitsPerPixel;
    if (!isSaveDepth(depth)) return FLT_ERR_BITS_PER_PIXEL;
    if (depth <= 8 && (!request.palette || request.paletteCount < (1u << depth)))
        return FLT_ERR_PARAMETER;
    if (!isIncrementalCompression(request.compression)) return FLT_ERR_NOT_SUPPORTED;
    if (request.width < 1 || request.height < 1) return FLT_ERR_RANGE;
    if (!request.fileName) return FLT_ERR_NO_FILENAME;
    return checkPageMetadata(request.comments, request.extraTags);
}

// The page's IFD, its strip empty, linked into the file.
Status writeEmptyPage(const SaveDataRequest& request, TiffStream& stream, const PagePlan& plan) {
    // The host's palette entries, as many as the depth has values (the
    // table's first 2^depth entries are all the IFD builder reads).
    uint8_t table[3 * 256] = {};
    const bool paletted = request.bitsPerPixel <= 8;
    if (paletted) std::memcpy(table, request.palette, 3 * (size_t(1) << request.bitsPerPixel));

    PageDescription page;
    page.width = uint32_t(request.width);
    page.height = uint32_t(request.height);
    page.bitsPerPixel = request.bitsPerPixel;
    page.colourTable = paletted ? table : nullptr;
    page.strips.count = 1;
    page.rowsPerStrip = uint32_t(request.height);
    page.compression = request.compression;
    page.xResolution = request.xResolution;
    page.yResolution = request.yResolution;
    page.comments = request.comments;
    page.optionFlags = request.options.optionFlags;
    page.extraTags = request.extraTags;

    FileWriter out(stream.handle, stream.bigEndian(), stream.endPos);
    StripArrays arrays;
    if (const Status s = writePageIfd(stream, out, page, arrays); s != FLT_OK) return s;
    return linkNewPage(stream, plan);
}

Status startSaveData(SaveDataRequest& request) {
    request.fileHandle = kNoFile;
    if (const Status s = checkStart(request); s != FLT_OK) return s;
    request.bytesWritten = 0;

    const bool append = request.append != 0;
    uint32_t optionFlags = request.options.optionFlags;
    if (append) optionFlags &= ~(OPT_REPLACE_PAGE | OPT_INSERT_PAGE);
    const OpenRequest open{request.fileName, optionFlags, request.options.pageNumber,
                           append ? uint32_t(CONV_APPEND) : 0u, tiff::kVersion};
    TiffStream stream;
    PagePlan plan;
    if (const Status s = openForWrite(open, stream, plan); s != FLT_OK) return s;
    if (const Status s = writeEmptyPage(request, stream, plan); s != FLT_OK) {
        hostClose(stream.handle);
        return s;
    }
    request.ifdPosition = plan.newFile ? 0 : stream.ifdOffset;
    request.fileHandle = stream.handle;
    return FLT_OK;
}

// The block goes at the end of the file: the strip is the last thing in it.
Status saveData(SaveDataRequest& request) {
    if (request.fileHandle == kNoFile) return FLT_ERR_PARAMETER;
    const uint32_t length = request.dataLength;
    if (length == 0) return FLT_OK;
    if (!request.data || length > 0xFFFFFFFFu - request.bytesWritten) return FLT_ERR_PARAMETER;
    FileWriter out(request.fileHandle, false);
    uint32_t end;
    if (const Status s = out.seekToEnd(end); s != FLT_OK) return s;
    if (const Status s = out.write(request.data, length); s != FLT_OK) return s;
    request.bytesWritten += length;
    return FLT_OK;
}

Status stopSaveData(SaveDataRequest& request) {
    const int32_t handle = request.fileHandle;
    if (handle == kNoFile) return FLT_ERR_PARAMETER;
    const uint32_t byteCount = request.bytesWritten;
    Status status = finaliseStrips(handle, &byteCount, 1, request.ifdPosition);
    // The header the start wrote cannot be read back.
    if (status == FLT_NOT_RECOGNISED) status = FLT_ERR_READ;
    hostClose(handle);
    request.fileHandle = kNoFile;
    return status;
}

}  // namespace

FLT_EXPORT Status FLT_STDCALL fltStartSaveData(SaveDataRequest* request) {
    return request ? startSaveData(*request) : FLT_ERR_PARAMETER;
}

FLT_EXPORT Status FLT_STDCALL fltSaveData(SaveDataRequest* request) {
    return request ? saveData(*request) : FLT_ERR_PARAMETER;
}

FLT_EXPORT Status FLT_STDCALL fltStopSaveData(SaveDataRequest* request) {
    return request ? stopSaveData(*request) : FLT_ERR_PARAMETER;
}
