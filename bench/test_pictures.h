// The pictures the benchmarks load: a real photograph (the 1024 x 768
// raccoon face that Debian's python3-scipy ships, bzip2-compressed raw RGB)
// scaled up twice and tiled, mirrored, to any size; a real typeset text
// page (a PBM file, made by bench/typeset_page.sh); and a synthetic drawn
// picture for what photographs do not show. Rows are packed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Where python3-scipy puts the photograph.
inline const char kDefaultPhotograph[] = "/usr/lib/python3/dist-packages/scipy/misc/face.dat";

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 0;  // 3: RGB, 1: gray; 0 with a bilevel picture
    std::vector<uint8_t> rows;
};

// The photograph at `path`, 1024 x 768 RGB; an empty picture (and the
// reason on stderr) when it cannot be read.
Picture readPhotograph(const std::string& path);

// `photo` scaled up twice (bilinear) and tiled to width x height, every
// other tile mirrored so that no seam shows an edge the photograph lacks.
Picture tiledPhotograph(const Picture& photo, uint32_t width, uint32_t height);

// The luminance of an RGB picture (ITU-R BT.601 weights).
Picture grayOf(const Picture& rgb);

// A binary PBM file (P4): bilevel rows, 1 is black. Empty when unreadable.
Picture readPbm(const std::string& path);

// RGB drawn like a chart or a screenshot: flat areas of a few colours,
// ramps and thin lines, which LZW and PackBits code in long strings.
Picture drawnPicture(uint32_t width, uint32_t height);

}  // namespace bench
