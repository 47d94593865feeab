// The fixed tables that turn host RGB into YCbCr when a page is saved as
// YCbCr: luma in thousandths with the ITU-R BT.601 weights 299, 587, 114,
// and chroma from the difference of blue (red) and luma, divided by
// 2 - 2·0.114 = 1.772 (2 - 2·0.299 = 1.402) and centred on 128.
// Built by the compiler; nothing is computed at run time.
#pragma once

#include <cstdint>

struct YcbcrSaveTables {
    // Bias of the difference tables: entry d + kDifferenceBias holds d.
    static constexpr int32_t kDifferenceBias = 255;

    uint8_t lumaFromRed[256];         // floor(299·i / 1000)
    uint8_t lumaFromGreen[256];       // floor(587·i / 1000)
    uint8_t lumaFromBlue[256];        // floor(114·i / 1000)
    uint8_t cbFromDifference[511];    // 128 + trunc(d / 1.772), 0..255, d in -255..255
    uint8_t crFromDifference[511];    // 128 + trunc(d / 1.402), 0..255
};

namespace ycbcr_save_detail {

constexpr uint8_t chromaFromDifference(int32_t d, double divisor) {
    const int32_t c = 128 + static_cast<int32_t>(d / divisor);  // truncates toward zero
    return static_cast<uint8_t>(c < 0 ? 0 : (c > 255 ? 255 : c));
}

constexpr YcbcrSaveTables makeYcbcrSaveTables() {
    YcbcrSaveTables t{};
    for (int32_t i = 0; i < 256; ++i) {
        t.lumaFromRed[i] = static_cast<uint8_t>(299 * i / 1000);
        t.lumaFromGreen[i] = static_cast<uint8_t>(587 * i / 1000);
        t.lumaFromBlue[i] = static_cast<uint8_t>(114 * i / 1000);
    }
    for (int32_t d = -255; d <= 255; ++d) {
        t.cbFromDifference[d + YcbcrSaveTables::kDifferenceBias] = chromaFromDifference(d, 1.772);
        t.crFromDifference[d + YcbcrSaveTables::kDifferenceBias] = chromaFromDifference(d, 1.402);
    }
    return t;
}

}  // namespace ycbcr_save_detail

inline constexpr YcbcrSaveTables kYcbcrSaveTables = ycbcr_save_detail::makeYcbcrSaveTables();
