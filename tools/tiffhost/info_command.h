// tiffhost info: describes the pages of a TIFF file through fltInfo.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "command.h"
#include "module_loader.h"

// How many pages `info` lists without --all. Each page is described by a
// call of its own that walks the chain from the first page, so listing n
// pages costs n² / 2 steps of the walk: 100 pages stay instant on any file.
constexpr uint32_t kListedPages = 100;

// Describes page `page` of the file (0: every page, at most `listLimit` of
// them) on `out` and returns the exit code; failures are reported on stderr.
int describeFile(const CommandContext& context, FilterEntryPoint fltInfo, const std::string& file,
                 int32_t page, std::ostream& out, uint32_t listLimit = kListedPages);
