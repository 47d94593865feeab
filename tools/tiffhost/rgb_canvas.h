// A picture of 8-bit red, green, blue pixels in memory, for what tiffhost
// draws itself (the contact sheet).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

using Rgb = std::array<uint8_t, 3>;

class RgbCanvas {
public:
    RgbCanvas(int32_t width, int32_t height, Rgb background)
        : width_(width), height_(height), pixels_(size_t(width) * size_t(height) * 3) {
        fill(0, 0, width, height, background);
    }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const uint8_t* row(int32_t y) const { return &pixels_[size_t(y) * size_t(width_) * 3]; }

    // Pixels outside the canvas are left out.
    void set(int32_t x, int32_t y, Rgb colour) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
    }
    void fill(int32_t x, int32_t y, int32_t width, int32_t height, Rgb colour) {
        for (int32_t row = y; row < y + height; ++row)
            for (int32_t column = x; column < x + width; ++column) set(column, row, colour);
    }

private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> pixels_;
};
