/*
 * Shrinks a picture by summing colours: addRow adds each source pixel to the thumbnail pixel it
 * falls on, and drawInto divides the sums by the counts. Rows may come in any order, but must all
 * be in before drawInto.
 */
#include "thumbnail.h"

#include <algorithm>

Thumbnail::Thumbnail(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      width_(width),
      height_(height),
      sums_(size_t(width) * size_t(height) * 3, 0),
      counts_(size_t(width) * size_t(height), 0),
      columnOf_(size_t(sourceWidth)) {
    // Scaling 1700 columns to 123 puts column 850 at 850 * 123 / 1700 = 61.
    for (int32_t x = 0; x < sourceWidth; ++x)
        columnOf_[size_t(x)] = int32_t(int64_t{x} * width / sourceWidth);
}

void Thumbnail::addRow(int32_t y, const uint8_t* rgb) {
    if (y < 0 || y >= sourceHeight_) return;
    const size_t row = size_t(int64_t{y} * height_ / sourceHeight_) * size_t(width_);
    for (int32_t x = 0; x < sourceWidth_; ++x, rgb += 3) {
        const size_t at = row + size_t(columnOf_[size_t(x)]);
        for (size_t c = 0; c < 3; ++c) sums_[3 * at + c] += rgb[c];
        ++counts_[at];
    }
}

void Thumbnail::drawInto(RgbCanvas& canvas, int32_t x, int32_t y) const {
    for (int32_t row = 0; row < height_; ++row)
        for (int32_t column = 0; column < width_; ++column) {
            const size_t at = size_t(row) * size_t(width_) + size_t(column);
            // At least 1, so a pixel without source pixels comes out black instead of dividing by
            // zero. Adding n / 2 rounds to nearest.
            const uint64_t n = std::max<uint64_t>(counts_[at], 1);
            const Rgb mean = {uint8_t((sums_[3 * at] + n / 2) / n),
                              uint8_t((sums_[3 * at + 1] + n / 2) / n),
                              uint8_t((sums_[3 * at + 2] + n / 2) / n)};
            canvas.set(x + column, y + row, mean);
        }
}

void Thumbnail::fit(int32_t sourceWidth, int32_t sourceHeight, int32_t box, int32_t& width,
                    int32_t& height) {
    const int64_t w = std::max(sourceWidth, 1), h = std::max(sourceHeight, 1);
    const int64_t longer = std::max(w, h);
    // Prevents enlarging: 100 x 50 stays as it is in a box of 160.
    const int64_t scaleTo = std::min<int64_t>(box, longer);
    width = int32_t(std::max<int64_t>(1, w * scaleTo / longer));
    height = int32_t(std::max<int64_t>(1, h * scaleTo / longer));
}
