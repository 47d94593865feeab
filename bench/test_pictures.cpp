/*
 * Builds the benchmarks' pictures in memory as packed rows, from a bzip2 file, a PBM file or plain
 * arithmetic. The photograph passes through readPhotograph, tiledPhotograph and, where gray is
 * wanted, grayOf, each step returning a new Picture and leaving its input unchanged. A file that
 * cannot be used gives a message on stderr and a Picture without rows, so callers must test for
 * empty rows before the next step. Nothing is kept between calls.
 */
#include "bench/test_pictures.h"

#include <bzlib.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace bench {

namespace {

// The unpacked data is bare samples with no header, so these sizes are the only source of the
// picture's shape.
constexpr uint32_t kPhotoWidth = 1024;
constexpr uint32_t kPhotoHeight = 768;

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sample c of pixel (x, y) of the photograph scaled up twice: each output
// pixel lies between source pixels (x / 2, y / 2) and the next ones.
uint8_t upscaled(const Picture& p, uint32_t x, uint32_t y, uint32_t c) {
    const uint32_t x0 = x / 2, y0 = y / 2;
    // The last column and row have no next neighbour and are blended with themselves, which keeps
    // the reads inside the picture.
    const uint32_t x1 = x0 + 1 < p.width ? x0 + 1 : x0, y1 = y0 + 1 < p.height ? y0 + 1 : y0;
    const uint32_t fx = x & 1, fy = y & 1;  // 0 or one half
    auto at = [&](uint32_t px, uint32_t py) { return uint32_t(p.rows[(size_t(py) * p.width + px) * p.samples + c]); };
    const uint32_t top = at(x0, y0) * (2 - fx) + at(x1, y0) * fx;
    const uint32_t bottom = at(x0, y1) * (2 - fx) + at(x1, y1) * fx;
    // The four weights sum to 4, and adding 2 rounds to nearest: halfway between 10 and 13 on an
    // even row, (23 * 2 + 2) / 4 = 12.
    return uint8_t((top * (2 - fy) + bottom * fy + 2) / 4);
}

// Position inside a tile of `size` when every other tile is mirrored.
uint32_t mirrored(uint32_t at, uint32_t size) {
    const uint32_t tile = at / size, inside = at % size;
    // With size 4, positions 3 and 4 both give 3, and 7 and 8 both give 0: the edge pixel repeats
    // at each fold.
    return tile % 2 == 0 ? inside : size - 1 - inside;
}

}  // namespace

Picture readPhotograph(const std::string& path) {
    Picture photo;
    std::vector<uint8_t> packed = fileBytes(path);
    if (packed.empty()) {
        std::fprintf(stderr, "cannot read the photograph %s (Debian package python3-scipy)\n", path.c_str());
        return photo;
    }
    std::vector<uint8_t> raw(size_t(kPhotoWidth) * kPhotoHeight * 3);
    // Holds the buffer's capacity going in and the unpacked length coming out. Longer data makes
    // the call fail; shorter data is caught by comparing the sizes.
    unsigned int size = unsigned(raw.size());
    const int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(raw.data()), &size,
                                              reinterpret_cast<char*>(packed.data()), unsigned(packed.size()), 0, 0);
    if (rc != BZ_OK || size != raw.size()) {
        std::fprintf(stderr, "%s is not the 1024 x 768 RGB photograph expected\n", path.c_str());
        return photo;
    }
    photo.width = kPhotoWidth;
    photo.height = kPhotoHeight;
    photo.samples = 3;
    photo.rows = std::move(raw);
    return photo;
}

// The photo must not be empty, since mirrored divides by the tile size. A 1024 x 768 photo gives
// tiles of 2048 x 1536.
Picture tiledPhotograph(const Picture& photo, uint32_t width, uint32_t height) {
    Picture out;
    out.width = width;
    out.height = height;
    out.samples = photo.samples;
    out.rows.resize(size_t(width) * height * photo.samples);
    const uint32_t tileWidth = photo.width * 2, tileHeight = photo.height * 2;
    uint8_t* at = out.rows.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sy = mirrored(y, tileHeight);
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t sx = mirrored(x, tileWidth);
            for (uint32_t c = 0; c < photo.samples; ++c) *at++ = upscaled(photo, sx, sy, c);
        }
    }
    return out;
}

Picture grayOf(const Picture& rgb) {
    Picture gray;
    gray.width = rgb.width;
    gray.height = rgb.height;
    gray.samples = 1;
    gray.rows.resize(size_t(rgb.width) * rgb.height);
    for (size_t i = 0; i < gray.rows.size(); ++i) {
        const uint8_t* p = &rgb.rows[3 * i];
        // The weights sum to 1000, so white stays 255; the 500 rounds to nearest, making pure
        // green 150 instead of 149.
        gray.rows[i] = uint8_t((299u * p[0] + 587u * p[1] + 114u * p[2] + 500) / 1000);
    }
    return gray;
}

Picture readPbm(const std::string& path) {
    Picture page;
    const std::vector<uint8_t> bytes = fileBytes(path);
    // "P4", then width and height as text, comments allowed, one blank.
    size_t at = 2;
    // A number missing from the header stays 0 and is refused below.
    uint32_t numbers[2] = {};
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '4') {
        std::fprintf(stderr, "%s is not a binary PBM file\n", path.c_str());
        return page;
    }
    for (uint32_t& n : numbers) {
        while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            else
                ++at;
        }
        while (at < bytes.size() && std::isdigit(bytes[at])) n = n * 10 + uint32_t(bytes[at++] - '0');
    }
    // Exactly one byte is skipped here, because pixel data may itself begin with a byte that looks
    // like a blank.
    ++at;
    const size_t rowBytes = (size_t(numbers[0]) + 7) / 8;
    // The position is compared with the size first, as the unsigned subtraction would wrap if the
    // header ran to the end of the file.
    if (numbers[0] == 0 || numbers[1] == 0 || bytes.size() < at || bytes.size() - at < rowBytes * numbers[1]) {
        std::fprintf(stderr, "%s: a PBM file cut short\n", path.c_str());
        return page;
    }
    page.width = numbers[0];
    page.height = numbers[1];
    // Bytes after the last row are ignored; samples stays 0, marking the picture as bilevel.
    page.rows.assign(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + rowBytes * page.height));
    return page;
}

Picture drawnPicture(uint32_t width, uint32_t height) {
    Picture out;
    out.width = width;
    out.height = height;
    out.samples = 3;
    out.rows.resize(size_t(width) * height * 3);
    uint8_t* at = out.rows.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x, at += 3) {
            // Panels of 512 x 384 with a flat fill, a ramp along the
            // bottom third, and grid lines every 64 pixels.
            const uint32_t panel = (x / 512) * 7 + (y / 384) * 3;
            const bool line = x % 64 == 0 || y % 64 == 0;
            const bool ramp = y % 384 >= 256;
            // Fills wrap modulo 256: at (600, 400) panel is 10, giving 114, 142, 18. In the ramp,
            // red climbs across the panel's 512 columns and green down its last 128 rows, while
            // blue keeps the fill value.
            at[0] = line ? 40 : ramp ? uint8_t(x % 512 / 2) : uint8_t(panel * 37);
            at[1] = line ? 40 : ramp ? uint8_t(y % 128 * 2) : uint8_t(panel * 91);
            at[2] = line ? 40 : uint8_t(panel * 53);
        }
    }
    return out;
}

}  // namespace bench
