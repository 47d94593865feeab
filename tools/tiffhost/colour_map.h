// The ColorMap of a page (tag 320), read through the module's fltGetTag:
// how a host learns the colours of palette indices wider than 8 bits, which
// the module hands over as indices only (a host palette holds 256 colours).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_loader.h"

// Whether this tiffhost and the module can read tags at all.
bool readsTags(const FilterModule& module);

// The page's ColorMap values, 3 N SHORTs in host order: FLT_OK, 0 when the
// page has none (or one that is not SHORT values of a whole number of
// colours), or the module's failure. Needs readsTags(module).
int32_t readColorMap(const FilterModule& module, const std::string& file, int32_t page,
                     std::vector<uint16_t>& values);
