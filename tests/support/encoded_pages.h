// The module's LZW and PackBits encoders run over a whole image as the save
// driver runs them, and the strips they make put into a file of their own:
// what the encoder tests hand to libtiff and to fltLoad, on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

// The page the strips belong to.
struct EncodedPage {
    uint32_t width;
    uint32_t height;
    uint16_t bits;
    uint16_t samples;
    uint16_t photometric;
    size_t rowBytes() const { return (size_t(width) * bits * samples + 7) / 8; }
};

// One LZW strip of the image, fed row by row.
Bytes lzwStrip(const Bytes& image, size_t rowBytes);
// PackBits strips of rowsPerStrip rows, each row packed by itself.
std::vector<Bytes> packBitsStrips(const Bytes& image, size_t rowBytes, size_t rowsPerStrip);

// A file of one page holding the strips as they are: the page's tags,
// unassociated alpha for 4 samples and a ColorMap for palette pages.
Bytes encodedPageFile(const EncodedPage& page, uint16_t compression, uint32_t rowsPerStrip,
                      const std::vector<Bytes>& strips);

}  // namespace testkit
