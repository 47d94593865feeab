// One page of a compressed layout, as the differential tests of a strip or
// tile reader vary it: libtiff writes it, libtiff decodes it, and fltLoad
// must deliver what libtiff decoded, in the form the host's bitmap asks
// for (planes interleaved into pixels, CMYK converted to RGB).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support_libtiff/libtiff_layouts.h"

namespace testkit {

// The fields a test table varies; the rest of the layout keeps the
// defaults of LayoutParams. Samples of 8 or 16 bits.
struct CompressedPage {
    std::string name;
    uint16_t bits;
    uint16_t samples;
    uint16_t photometric;
    bool bigEndian = false;
    uint16_t planar = 1;
    uint32_t rowsPerStrip = 16;  // 0: one strip
    uint32_t tileWidth = 0, tileLength = 0;
    uint16_t extra = 0;
    uint32_t width = 67, height = 45;
    uint16_t predictor = 1;
    uint16_t fillOrder = 1;

    // The libtiff layout of this page in the given compression.
    Layout layout(uint16_t compression, uint32_t seed) const;
    // Bits per pixel of the host bitmap: CMYK arrives as RGB (the K sample
    // dropped from the count).
    int32_t hostDepth() const;
    // libtiff's decoded samples of this page as host rows: planes
    // interleaved into pixels, CMYK converted by the module's own
    // conversion (its arithmetic is tested on its own; here the decoding is
    // under test).
    std::vector<uint8_t> hostRows(const LibtiffPage& page) const;
};

inline void PrintTo(const CompressedPage& p, std::ostream* out) { *out << p.name; }

// Loads the file into a host bitmap of the given depth and expects exactly
// `expected` as its rows, with no problem in the deliveries.
void expectLoadedRows(const std::string& path, uint32_t width, uint32_t height, int32_t depth,
                      const std::vector<uint8_t>& expected);

// Fault sweeps (alloc, open, read, seek) over loading the file into a host
// bitmap of the given geometry: every run releases everything and ends with
// a status of the load's failure table, every kind of fault fires, and a
// run that answers FLT_OK delivers exactly what the clean run delivers.
void expectCleanLoadSweeps(const std::string& path, uint32_t width, uint32_t height, int32_t depth,
                           const std::string& label);

}  // namespace testkit
