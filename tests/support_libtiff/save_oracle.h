// What a page saved from a host picture must look like to libtiff, worked
// out from the picture by the saving rules independently of the module's
// code; and base files written by libtiff for pages to be added to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/save_rig.h"

namespace testkit {

struct ExpectedPage {
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;
    uint16_t compression = 1;
    uint32_t rowsPerStrip = 0;
    uint32_t strips = 0;
    std::vector<uint16_t> extraSamples;
    std::vector<uint16_t> colorMap;
    std::vector<uint8_t> samples;  // libtiff's decoded strips
};

// The Compression a save format writes.
uint16_t compressionOf(int32_t format);

// The page a save of the picture in `format` (with the request's option
// bits) gives.
ExpectedPage expectedPage(const RowPicture& picture, int32_t format, uint32_t options);

// The largest difference between a channel of libtiff's RGBA rendering and
// the picture's red, green and blue.
int largestColourError(const RowPicture& picture, const std::vector<uint32_t>& rgba);

// A file of `pages` 8-bit gray pages written by libtiff in the byte order
// asked, page i (from 1) filled by basePageRows(i), with PageNumber i - 1
// of `pages`.
bool writeLibtiffPages(const std::string& path, int pages, bool bigEndian);
std::vector<uint8_t> basePageRows(int page);
constexpr uint32_t kBasePageWidth = 23;
constexpr uint32_t kBasePageHeight = 11;

}  // namespace testkit
