// tiffhost load: one page of a TIFF file through fltLoad into a host
// bitmap, written out as PNG. The demo loads its pages the same way.
#pragma once

#include <cstdint>
#include <string>

#include "command.h"
#include "qxtif/records.h"
#include "module_loader.h"
#include "png_layout.h"

// A clip rectangle in page pixels: the load delivers only its rows.
struct ClipRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Loads page `page` (from 1) of the file through the module's fltInfo and
// fltLoad (and fltGetTag, for a ColorMap the bitmap cannot carry) and
// writes it to `png`, saying so on stdout; returns the exit code, with
// failures reported on stderr. `clip` may be null.
int loadPageToPng(const CommandContext& context, const FilterModule& module,
                  const std::string& file, int32_t page, const std::string& png,
                  const ClipRect* clip);

// Writes a loaded bitmap of page `page` of the file to `png` as the load
// command does (the page's ColorMap read through the module where the
// bitmap needs it); false with the failure reported on stderr. `header`
// tells what PNG was written.
bool writeBitmapPng(const CommandContext& context, const FilterModule& module,
                    const std::string& file, int32_t page, HostBitmap& bitmap,
                    const std::string& png, PngHeader& header);
