/*
 * Writes a PNG from a finished PngHeader and a source that hands over one row at a time, so no
 * whole image is held here. writePng owns the file and the error text; writeStream runs libpng
 * from the header through the rows to the end chunk and reports trouble through a PngFailure. Each
 * row must already be in the layout the header describes, because no libpng transformation is set
 * up.
 */
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "png_failure.h"

namespace {

// Rounds to the nearest whole number: 300 dpi is 11811.02 pixels per metre, stored as 11811.
png_uint_32 pixelsPerMetre(int32_t dpi) {
    return static_cast<png_uint_32>((static_cast<double>(dpi) / 0.0254) + 0.5);
}

void writeHeader(png_structp png, png_infop info, const PngHeader& image) {
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> colors(image.palette.size() / 3);
        for (size_t i = 0; i < colors.size(); ++i)
            colors[i] =
                png_color{image.palette[3 * i], image.palette[3 * i + 1], image.palette[3 * i + 2]};
        png_set_PLTE(png, info, colors.data(), static_cast<int>(colors.size()));
    }
    if (image.significantBits) {
        png_color_8 bits{};
        bits.gray = static_cast<png_byte>(image.significantBits);
        // The same depth goes into every field, and libpng uses those that belong to the image's
        // colour type.
        bits.red = bits.green = bits.blue = bits.alpha = bits.gray;
        png_set_sBIT(png, info, &bits);
    }
    // Both directions must be known; otherwise the PNG carries no physical size.
    if (image.xDpi > 0 && image.yDpi > 0)
        png_set_pHYs(png, info, pixelsPerMetre(image.xDpi), pixelsPerMetre(image.yDpi),
                     PNG_RESOLUTION_METER);
}

// Everything libpng touches happens here, between setjmp and the end, with
// no object that needs destroying created after the setjmp.
bool writeStream(std::FILE* file, const PngHeader& header, PngRowSource& rows,
                 PngFailure& failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    if (!png) {
        std::snprintf(failure.message, sizeof failure.message, "libpng could not start");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure.message, sizeof failure.message, "libpng could not start");
        return false;
    }
    // libpng errors from the calls below come back here, with the message already in `failure`.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    writeHeader(png, info, header);
    png_write_info(png, info);
    for (uint32_t y = 0; y < header.height; ++y) {
        // Rows are asked for once each, from 0 upward, so the source may produce them in sequence.
        // A null row abandons the file, and since libpng did not raise that error, the message is
        // set here.
        const uint8_t* row = rows.row(y);
        if (!row) {
            std::snprintf(failure.message, sizeof failure.message, "row %u could not be read",
                          static_cast<unsigned>(y));
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const std::string& path, const PngHeader& header, PngRowSource& rows,
              std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    PngFailure failure;
    bool ok = writeStream(file, header, rows, failure);
    // Closing flushes buffered data, so a full disk may show up only now. An earlier failure keeps
    // its own message.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        std::snprintf(failure.message, sizeof failure.message, "%s", std::strerror(errno));
    }
    if (!ok) {
        // Opening with "wb" has already emptied whatever stood at this path, so after a failure
        // only a partial PNG would be left to find.
        std::remove(path.c_str());
        error = "cannot write " + path + ": " + failure.message;
    }
    return ok;
}
