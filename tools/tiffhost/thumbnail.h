// A picture scaled down to a thumbnail by averaging: each thumbnail pixel
// is the mean of the source pixels that fall on it, so that thin lines and
// text of a fax page stay visible as gray instead of vanishing between
// samples. The source comes a row at a time; memory is the thumbnail's.
#pragma once

#include <cstdint>
#include <vector>

#include "rgb_canvas.h"

class Thumbnail {
public:
    // A thumbnail of width x height (each at least 1) of a source of
    // sourceWidth x sourceHeight pixels.
    Thumbnail(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);

    // Source row y: sourceWidth pixels of red, green, blue.
    void addRow(int32_t y, const uint8_t* rgb);
    // The thumbnail with its top left corner at (x, y).
    void drawInto(RgbCanvas& canvas, int32_t x, int32_t y) const;

    // The largest size of a source's proportions that fits a square of
    // `box` pixels, never larger than the source, at least 1 x 1.
    static void fit(int32_t sourceWidth, int32_t sourceHeight, int32_t box, int32_t& width,
                    int32_t& height);

private:
    int32_t sourceWidth_, sourceHeight_, width_, height_;
    std::vector<uint64_t> sums_;    // red, green, blue per thumbnail pixel
    std::vector<uint32_t> counts_;  // source pixels per thumbnail pixel
    std::vector<int32_t> columnOf_;  // thumbnail column of each source column
};
