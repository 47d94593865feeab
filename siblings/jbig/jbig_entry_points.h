// The entry points of the JBIG sibling QXJBG27R, found by name by the TIFF
// module. Each opens the page's strip through hostOpen: while the TIFF
// module delegates, its strip view answers that open with the TIFF file
// positioned at the strip; called on its own, the name is a plain BIE file.
#pragma once

#include <cstdint>

#include "host/platform.h"

FLT_EXPORT int32_t FLT_STDCALL fltInfo(void* request);  // InfoRequest
FLT_EXPORT int32_t FLT_STDCALL fltLoad(void* request);  // LoadRequest
FLT_EXPORT int32_t FLT_STDCALL fltSave(void* request);  // SaveRequest
