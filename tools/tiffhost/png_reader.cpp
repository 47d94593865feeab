/*
 * Decodes a whole PNG into memory and lays its rows out for a host bitmap. readPng opens the file
 * and words the errors; readStream drives libpng, fills in the picture's description, decodes all
 * rows into a temporary buffer and passes each through toHostRow into the picture. libpng's errors
 * jump back into readStream, with their text left in the PngFailure that both functions share.
 * After a failed decode the picture may be partly filled, so it counts only when readPng returns
 * true.
 */
#include "png_reader.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "png_failure.h"

namespace {

// The natural host depth of a PNG's colour type and bit depth.
int32_t hostDepthOf(int colorType, int bitDepth) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return bitDepth;
    case PNG_COLOR_TYPE_RGB: return 3 * bitDepth;
    case PNG_COLOR_TYPE_RGB_ALPHA:
    // Gray with alpha has two samples in the PNG but four in the host pixel, since the level is
    // repeated for red, green and blue: 8 bits give 32.
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 4 * bitDepth;
    // Zero marks a colour type with no host layout; readStream refuses it before any rows are
    // allocated.
    default: return 0;
    }
}

// One PNG row (16-bit samples big-endian) in the host layout.
void toHostRow(const uint8_t* png, uint8_t* host, const PngPicture& p, int colorType, int bitDepth) {
    const size_t width = size_t(p.width);
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // s is the bytes in a sample, 1 or 2, as PNG allows gray with alpha only at 8 and 16 bits.
        // A level of 7 with alpha 9 becomes 7 7 7 9.
        const size_t s = size_t(bitDepth / 8);
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* in = png + x * 2 * s;
            uint8_t* out = host + x * 4 * s;
            for (int c = 0; c < 3; ++c) std::memcpy(out + c * s, in, s);
            std::memcpy(out + 3 * s, in + s, s);
        }
    } else {
        std::memcpy(host, png, p.rowBytes);
    }
    // Done last, on the finished host row, so that the samples repeated above are swapped exactly
    // once.
    if (bitDepth == 16)
        for (size_t i = 0; i + 1 < p.rowBytes; i += 2) std::swap(host[i], host[i + 1]);
}

bool readStream(std::FILE* file, PngPicture& p, PngFailure& failure) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Everything with a destructor lives outside the part libpng may jump out of.
    std::vector<uint8_t> pngRows;
    std::vector<png_bytep> rowPointers;
    // A libpng error in any call below resumes here with a nonzero value; the structures are freed
    // and the vectors above are destroyed by the normal return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // Asked for before png_read_update_info, which settles the row layout that png_get_rowbytes
    // reports further down.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    p.width = int32_t(png_get_image_width(png, info));
    p.height = int32_t(png_get_image_height(png, info));
    p.bitsPerPixel = hostDepthOf(colorType, bitDepth);
    p.gray = colorType == PNG_COLOR_TYPE_GRAY;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colors = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &colors, &count))
            for (int i = 0; i < count; ++i)
                p.palette.insert(p.palette.end(), {colors[i].red, colors[i].green, colors[i].blue});
    }
    png_uint_32 xPpm = 0, yPpm = 0;
    int unit = 0;
    // With any other unit pHYs gives only the pixels' aspect ratio, so the resolution stays 0.
    // 11811 pixels per metre come to 299.9994, rounded to 300 dpi.
    if (png_get_pHYs(png, info, &xPpm, &yPpm, &unit) && unit == PNG_RESOLUTION_METER) {
        p.xDpi = int32_t(double(xPpm) * 0.0254 + 0.5);
        p.yDpi = int32_t(double(yPpm) * 0.0254 + 0.5);
    }
    const size_t pngRowBytes = png_get_rowbytes(png, info);
    // The host row can be longer than the PNG's: 10 pixels of 8-bit gray with alpha take 20 bytes
    // in the PNG and 40 here.
    p.rowBytes = (size_t(p.width) * size_t(p.bitsPerPixel) + 7) / 8;
    // A bound against PNGs that claim images no host bitmap could hold.
    if (p.bitsPerPixel == 0 || uint64_t(p.rowBytes) * uint64_t(p.height) > 0x7FFFFFFF) {
        std::snprintf(failure.message, sizeof failure.message, "an image too large for a host bitmap");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The whole image at once, so interlaced files need nothing special.
    pngRows.resize(pngRowBytes * size_t(p.height));
    rowPointers.resize(size_t(p.height));
    for (int32_t y = 0; y < p.height; ++y) rowPointers[size_t(y)] = pngRows.data() + size_t(y) * pngRowBytes;
    png_read_image(png, rowPointers.data());
    p.rows.resize(p.rowBytes * size_t(p.height));
    for (int32_t y = 0; y < p.height; ++y)
        toHostRow(rowPointers[size_t(y)], p.rows.data() + size_t(y) * p.rowBytes, p, colorType, bitDepth);
    // Reads the chunks after the image data; an error there fails the whole read although the rows
    // are already in place.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

bool readPng(const std::string& path, PngPicture& picture, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Cleared only once the file is open, so a path that cannot be opened leaves the caller's
    // picture as it was.
    picture = PngPicture{};
    PngFailure failure;
    const bool ok = readStream(file, picture, failure);
    std::fclose(file);
    // The message is empty when libpng's structures could not be created without an error report,
    // and the colon is then left out.
    if (!ok) error = "cannot read '" + path + "' as PNG" + (failure.message[0] ? std::string(": ") + failure.message : "");
    return ok;
}
