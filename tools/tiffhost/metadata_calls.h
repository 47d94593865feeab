// Reading a comment or a tag through the module, the way a host does it:
// a first call for the size (or the type and count), then one with a
// buffer of that size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_loader.h"

// The status of the last call: the value's size (value filled), 0 when the
// page has no such comment, or a failure.
int32_t readCommentThrough(FilterEntryPoint fltComment, const std::string& file, uint32_t id,
                           int32_t page, std::vector<uint8_t>& value);

struct RawTag {
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> values;  // count values of the type, host order
};

// 1 (tag filled), 0 when the page's IFD has no such tag, or a failure.
int32_t readTagThrough(FilterEntryPoint fltGetTag, const std::string& file, uint16_t tagNumber,
                       int32_t page, RawTag& tag);
