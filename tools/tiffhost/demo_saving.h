// The demo's saving part: one picture saved through the module as a page in
// every general-path format, into one multi-page file, and an Exif file of
// two pages; then every page loaded back to PNG, one line per page.
#pragma once

#include <string>

#include "command.h"
#include "module_loader.h"

// Writes DIR/formats.tif and DIR/exif.tif and loads their pages back to
// DIR/formats-N.png and DIR/exif-N.png (in builds with libpng). Returns
// the exit code; a format whose sibling module is missing is skipped and
// said so.
int saveDemoPages(const CommandContext& context, const FilterModule& module, const std::string& folder);
