// The demo's saving part: one picture saved through the module as a page in
// every general-path format, into one multi-page file, and an Exif file of
// two pages; then every page loaded back to PNG, one line per page.
#pragma once

#include <string>

#include "command.h"
#include "qxtif/records.h"
#include "qxtif/save_requests.h"
#include "host_image.h"
#include "module_loader.h"

// The demo picture (96 x 64, 24 bits, 150 pixels per inch) in a new host
// bitmap; false when the kernel refuses it.
bool makeDemoImage(HostImage& image);

// What a demo page is saved with beside its pixels; null for nothing.
struct DemoPageMetadata {
    const CommentStore* comments = nullptr;
    TagNode* extraTags = nullptr;
};

// fltSave of the bitmap (and of `second` as the stamp of an Exif page) as
// page `page` of the file at the format's nearest depth to 24 bits.
int32_t saveDemoPage(FilterEntryPoint fltSave, HostBitmap* bitmap, HostBitmap* second,
                     const std::string& path, int32_t format, int32_t page,
                     const DemoPageMetadata& metadata = {});

// Writes DIR/formats.tif and DIR/exif.tif and loads their pages back to
// DIR/formats-N.png and DIR/exif-N.png (in builds with libpng). Returns
// the exit code; a format whose sibling module is missing is skipped and
// said so.
int saveDemoPages(const CommandContext& context, const FilterModule& module, const std::string& folder);
