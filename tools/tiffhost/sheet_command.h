// tiffhost sheet, for the demo as well: a contact sheet of a TIFF file's
// pages written as PNG.
#pragma once

#include <cstdint>
#include <string>

#include "command.h"
#include "module_loader.h"

// Loads every page of `file` (up to the first 256) through the module and
// writes their thumbnails into `png`, `columns` a row (0: up to 4). Says
// what it wrote on stdout and every failure on stderr; the exit code.
int writeContactSheet(const CommandContext& context, const FilterModule& module,
                      const std::string& file, const std::string& png, int32_t columns);
