// tiffhost info: describes the pages of a TIFF file through fltInfo.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "command.h"
#include "module_loader.h"

// Describes page `page` of the file (0: every page) on `out` and returns
// the exit code; failures are reported on stderr.
int describeFile(const CommandContext& context, FilterEntryPoint fltInfo, const std::string& file,
                 int32_t page, std::ostream& out);
