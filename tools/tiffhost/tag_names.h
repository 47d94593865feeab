// The published names of TIFF tags and field types, as tiffhost prints them.
#pragma once

#include <cstdint>

// "ImageWidth" for 256; null for a tag without a name here.
const char* tagName(uint16_t tag);
// "SHORT" for 3, "IFD" for 13; null for any other number.
const char* fieldTypeName(uint16_t type);
