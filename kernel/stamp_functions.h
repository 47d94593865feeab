// The host's own describing and loading of a file, which a stamp request
// hands to the filter (fltGetStamp calls back into them for page 2). A
// real host finds the filter for a file itself; this kernel has one filter
// slot, which the application fills with the TIFF filter's fltInfo and
// fltLoad. Exported by name.
//
// kernelDescribeFile opens the file read-only, asks the filter's fltInfo
// for the page of the options and closes the file. kernelLoadFile
// describes the page the same way, makes the bitmap (a record without
// pixel memory) that size and depth, asks for the page's palette, and
// loads the page into it through fltLoad, rows stored as they arrive; the
// bitmap is freed again when the load fails, else it is the caller's to
// free. Both read the options no further than their last field (a stamp
// request's options end before extendedOptions) and ask for no page count.
// Without a filter both answer FLT_NOT_RECOGNISED.
#pragma once

#include <cstdint>

#include "qxtif/meta_requests.h"
#include "qxtif/platform.h"
#include "qxtif/requests.h"

using FilterInfoEntry = int32_t(FLT_STDCALL*)(InfoRequest* request);
using FilterLoadEntry = int32_t(FLT_STDCALL*)(LoadRequest* request);

extern "C" {
// Fills the filter slot (null entries empty it).
void FLT_STDCALL kernelSetFilter(FilterInfoEntry info, FilterLoadEntry load);
int32_t FLT_STDCALL kernelDescribeFile(const char* fileName, FileInfoRecord* info, int32_t zero,
                                       StampOptions* options);
int32_t FLT_STDCALL kernelLoadFile(const char* fileName, HostBitmap* bitmap, int32_t zero,
                                   int32_t one, StampOptions* options);
}
