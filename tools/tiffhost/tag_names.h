// The published names of TIFF tags and field types, as tiffhost prints and
// reads them.
#pragma once

#include <cstdint>
#include <string>

// "ImageWidth" for 256; null for a tag without a name here.
const char* tagName(uint16_t tag);
// "SHORT" for 3, "IFD" for 13; null for any other number.
const char* fieldTypeName(uint16_t type);
// The type of a name ("SHORT", "short", or its number 1..12); false for
// anything else.
bool findFieldType(const std::string& name, uint16_t& type);
