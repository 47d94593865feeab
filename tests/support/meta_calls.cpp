#include "support/meta_calls.h"

#include "meta/meta_entry_points.h"
#include "tiff/tiff_codes.h"

namespace testkit {

CommentRequest commentRequest(const char* path, uint32_t id, int32_t page,
                              uint8_t* buffer, uint32_t bufferSize) {
    CommentRequest request{};
    request.fileName = path;
    request.commentId = id;
    request.buffer = buffer;
    request.bufferSize = bufferSize;
    request.options.pageNumber = page;
    return request;
}

CommentValue readCommentValue(const std::string& path, uint32_t id, int32_t page) {
    CommentValue value;
    CommentRequest sizing = commentRequest(path.c_str(), id, page);
    value.status = fltComment(&sizing);
    if (value.status <= 0) return value;
    value.bytes.assign(static_cast<size_t>(value.status), 0);
    CommentRequest reading = commentRequest(path.c_str(), id, page, value.bytes.data(),
                                            static_cast<uint32_t>(value.bytes.size()));
    value.status = fltComment(&reading);
    return value;
}

TagRequest tagRequest(const char* path, uint16_t tag, int32_t page, uint16_t* type,
                      uint32_t* count, void* buffer) {
    TagRequest request{};
    request.fileName = path;
    request.tagNumber = tag;
    request.typeOut = type;
    request.countOut = count;
    request.buffer = buffer;
    request.options.pageNumber = page;
    return request;
}

TagValue readTagValue(const std::string& path, uint16_t tag, int32_t page) {
    TagValue value;
    TagRequest sizing = tagRequest(path.c_str(), tag, page, &value.type, &value.count);
    value.status = fltGetTag(&sizing);
    if (value.status != FLT_OK) return value;
    value.bytes.assign(size_t(value.count) * tiff::fieldTypeSize(value.type), 0);
    TagRequest reading = tagRequest(path.c_str(), tag, page, nullptr, nullptr, value.bytes.data());
    value.status = fltGetTag(&reading);
    return value;
}

}  // namespace testkit
