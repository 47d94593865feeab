// One page of a TIFF file loaded through fltInfo and fltLoad into a host
// bitmap of the page's own depth, for commands that hand the bitmap on
// (convert saves it again).
#pragma once

#include <cstdint>
#include <string>

#include "host/records.h"
#include "host_image.h"
#include "module_loader.h"

struct PageCount {
    int32_t status = 0;
    uint32_t pages = 0;
};

// The number of pages of the file, from fltInfo of page 1 with the
// count-pages request.
PageCount countPages(FilterEntryPoint fltInfo, const std::string& file);

// fltInfo of page `page` (from 1), through a handle the host opens.
int32_t describeSourcePage(FilterEntryPoint fltInfo, const std::string& file, int32_t page,
                     FileInfoRecord& info);

// Describes page `page` (from 1) and loads it into `image`. FLT_OK, or the
// status that failed (FLT_ERR_OPEN when the host cannot open the file,
// FLT_ERR_NOMEM when no bitmap can be made).
int32_t loadPageBitmap(FilterEntryPoint fltInfo, FilterEntryPoint fltLoad, const std::string& file,
                       int32_t page, HostImage& image, FileInfoRecord& info);
