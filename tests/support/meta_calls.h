// Requests of the metadata entry points built the way a host builds them:
// a comment or a tag read in the usual two calls (the size first, then a
// buffer of that size).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/status.h"
#include "host/meta_requests.h"

namespace testkit {

CommentRequest commentRequest(const char* path, uint32_t id, int32_t page = 1,
                              uint8_t* buffer = nullptr, uint32_t bufferSize = 0);

struct CommentValue {
    Status status = FLT_NOT_RECOGNISED;  // of the call with the buffer (or of the size call)
    std::vector<uint8_t> bytes;
};
// fltComment for the size, then with a buffer of that size.
CommentValue readCommentValue(const std::string& path, uint32_t id, int32_t page = 1);

TagRequest tagRequest(const char* path, uint16_t tag, int32_t page = 1,
                      uint16_t* type = nullptr, uint32_t* count = nullptr,
                      void* buffer = nullptr);

struct TagValue {
    Status status = FLT_NOT_RECOGNISED;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;  // type size x count bytes, in host order
};
// fltGetTag for the type and count, then with a buffer of the value's size.
TagValue readTagValue(const std::string& path, uint16_t tag, int32_t page = 1);

}  // namespace testkit
