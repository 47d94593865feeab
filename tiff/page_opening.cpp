/*
 * Takes an open handle to one page in a fixed order: file size, header, chain walk, then
 * interpretation if asked, returning the first failure at once. The size comes first because the
 * header check bounds the first IFD by endPos.
 */
#include "tiff/page_opening.h"

#include "host/file_io.h"
#include "tiff/ifd_values.h"
#include "tiff/tiff_header.h"

Status openChainAt(int32_t handle, int32_t pageNumber, OpenedPage& opened, bool countPages) {
    TiffStream& stream = opened.stream;
    stream = TiffStream{};
    stream.handle = handle;
    Status status = measureFile(handle, stream.endPos);
    if (status != FLT_OK) return status;
    status = readTiffHeader(stream);
    if (status != FLT_OK) return status;
    // Clamped while still signed: cast directly, -1 would become 4294967295 and land on the last
    // page.
    opened.page = pageNumber < 1 ? 1 : static_cast<uint32_t>(pageNumber);
    return seekToPage(stream, opened.page, countPages ? &opened.totalPages : nullptr);
}

Status openPageAt(int32_t handle, int32_t pageNumber, InterpretMode mode,
                  ImageDescriptor& descriptor, OpenedPage& opened, bool countPages) {
    const Status status = openChainAt(handle, pageNumber, opened, countPages);
    if (status != FLT_OK) return status;
    const Status result = interpretIfd(opened.stream, descriptor, mode);
    return result == kIfdInvalid ? FLT_ERR_FORMAT : result;
}
