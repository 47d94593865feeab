// The photograph the benchmarks take their rows from: the top-left
// width x height pixels of a JPEG (a desktop background the set-up
// installs), as RGB, and its luma as gray. Without libjpeg (BENCH_JPEG) or
// the file, no rows: the benchmarks then say so and skip the photo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef BENCH_JPEG
#include <jpeglib.h>
#endif

namespace bench {

constexpr const char* kDefaultPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

#ifdef BENCH_JPEG
inline std::vector<uint8_t> readPhoto(const std::string& path, uint32_t width, uint32_t height) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    std::vector<uint8_t> rgb;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        if (info.output_width >= width && info.output_height >= height && info.output_components == 3) {
            rgb.resize(size_t(width) * height * 3);
            std::vector<uint8_t> row(size_t(info.output_width) * 3);
            for (uint32_t y = 0; y < height; ++y) {
                JSAMPROW rows[1] = {row.data()};
                jpeg_read_scanlines(&info, rows, 1);
                std::memcpy(&rgb[size_t(y) * width * 3], row.data(), size_t(width) * 3);
            }
        }
        jpeg_abort_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return rgb;
}
#else
inline std::vector<uint8_t> readPhoto(const std::string&, uint32_t, uint32_t) { return {}; }
#endif

inline std::vector<uint8_t> lumaOf(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> gray(rgb.size() / 3);
    for (size_t i = 0; i < gray.size(); ++i)
        gray[i] = uint8_t((299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2]) / 1000);
    return gray;
}

}  // namespace bench
