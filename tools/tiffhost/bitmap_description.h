// A loaded host bitmap described for the PNG layout (png_layout.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "png_layout.h"
#include "qxtif/records.h"

// The bitmap's description, its palette (kept in `palette`, which must
// outlive the answer) and the byte order of `file`, the page's file; no
// ColorMap.
LoadedBitmap describeBitmap(const HostBitmap& bitmap, const std::string& file,
                            std::vector<uint8_t>& palette);
