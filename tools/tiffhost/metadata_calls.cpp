/*
 * Reads a comment or a tag value with two calls on one request record: the first learns the size,
 * the second fills a vector of that size. The vector is cleared between them, so a first call that
 * finds nothing leaves no bytes of an earlier read.
 */
#include "metadata_calls.h"

#include "qxtif/meta_requests.h"
#include "qxtif/status.h"
#include "tiff/tiff_codes.h"

int32_t readCommentThrough(FilterEntryPoint fltComment, const std::string& file, uint32_t id,
                           int32_t page, std::vector<uint8_t>& value) {
    CommentRequest request{};
    request.fileName = file.c_str();
    request.commentId = id;
    request.options.pageNumber = page;
    const int32_t size = fltComment(&request);
    value.clear();
    if (size <= 0) return size;
    value.resize(static_cast<size_t>(size));
    request.buffer = value.data();
    request.bufferSize = static_cast<uint32_t>(value.size());
    return fltComment(&request);
}

int32_t readTagThrough(FilterEntryPoint fltGetTag, const std::string& file, uint16_t tagNumber,
                       int32_t page, RawTag& tag) {
    TagRequest request{};
    request.fileName = file.c_str();
    request.tagNumber = tagNumber;
    request.typeOut = &tag.type;
    request.countOut = &tag.count;
    request.options.pageNumber = page;
    int32_t status = fltGetTag(&request);
    tag.values.clear();
    if (status != FLT_OK) return status;
    // Multiplied in 64 bits: 0x20000000 values of 8 bytes are 0x100000000 bytes, which 32 bits
    // would wrap to 0.
    const uint64_t size = uint64_t(tag.count) * tiff::fieldTypeSize(tag.type);
    if (size == 0) return status;
    if (size > 0x7FFFFFFF) return FLT_ERR_READ;
    tag.values.resize(static_cast<size_t>(size));
    // The second call is given the buffer alone; type and count stay as the first call reported
    // them.
    request.typeOut = nullptr;
    request.countOut = nullptr;
    request.buffer = tag.values.data();
    return fltGetTag(&request);
}
