// Requests of the metadata entry points built the way a host builds them:
// a comment or a tag read in the usual two calls (the size first, then a
// buffer of that size), through the linked code or the entry point given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qxtif/entry_points.h"
#include "qxtif/meta_requests.h"
#include "qxtif/status.h"

namespace testkit {

using CommentFunction = Status(FLT_STDCALL*)(CommentRequest*);
using GetTagFunction = Status(FLT_STDCALL*)(TagRequest*);
using SetTagFunction = Status(FLT_STDCALL*)(TagWriteRequest*);
using SetCommentFunction = Status(FLT_STDCALL*)(CommentWriteRequest*);
using DeletePageFunction = Status(FLT_STDCALL*)(PageRequest*);

CommentRequest commentRequest(const char* path, uint32_t id, int32_t page = 1,
                              uint8_t* buffer = nullptr, uint32_t bufferSize = 0);

struct CommentValue {
    Status status = FLT_NOT_RECOGNISED;  // of the call with the buffer (or of the size call)
    std::vector<uint8_t> bytes;
};
// fltComment for the size, then with a buffer of that size.
CommentValue readCommentValue(const std::string& path, uint32_t id, int32_t page = 1,
                              CommentFunction entry = &fltComment);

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
TagValue readTagValue(const std::string& path, uint16_t tag, int32_t page = 1,
                      GetTagFunction entry = &fltGetTag);

// One tag to write: its values as bytes in host order.
struct TagToSet {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> values;
};
// Values of a type as host-order bytes: one number a value, two (numerator,
// denominator) a rational.
std::vector<uint8_t> hostValues(uint16_t type, const std::vector<double>& numbers);
TagToSet tagToSet(uint16_t tag, uint16_t type, const std::vector<double>& numbers);
TagToSet asciiToSet(uint16_t tag, const std::string& text);  // with its zero

// fltSetTag with the tags as one list, in order.
Status setTags(const std::string& path, int32_t page, const std::vector<TagToSet>& tags,
               SetTagFunction entry = &fltSetTag);

// The texts of comment ids 0..9 to write; an id absent from the map stays
// null. Each text is stored as given (add "\0" to store its zero).
Status setComments(const std::string& path, int32_t page,
                   const std::vector<std::pair<uint32_t, std::string>>& texts,
                   SetCommentFunction entry = &fltSetComment);

// fltDeletePage; `flags` is the request's optionFlags.
Status deletePage(const std::string& path, uint32_t page, uint32_t flags = 0,
                  DeletePageFunction entry = &fltDeletePage);

}  // namespace testkit
