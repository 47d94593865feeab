/*
 * Reverses the bytes of each multi-byte sample in a row, with word swaps for 2, 4 and 8 bytes and
 * a plain reversal for other widths; the width comes from swappedSampleBytes, where 0 means the
 * row stays as it is.
 */
#include "load/sample_order.h"

#include <algorithm>
#include <cstring>

#include "load/page_reader.h"

namespace {

template <typename Word>
void swapWords(uint8_t* row, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        Word w;
        // Copying through memcpy keeps this valid for rows that are not aligned to Word.
        std::memcpy(&w, row + size_t(i) * sizeof w, sizeof w);
        if constexpr (sizeof w == 2) w = __builtin_bswap16(w);
        else if constexpr (sizeof w == 4) w = __builtin_bswap32(w);
        else w = __builtin_bswap64(w);
        std::memcpy(row + size_t(i) * sizeof w, &w, sizeof w);
    }
}

}  // namespace

uint32_t wholeSampleBytes(int32_t bitsPerSample) {
    // 24 bits give 3, while 8 and 12 bits give 0.
    return bitsPerSample > 8 && bitsPerSample <= 64 && bitsPerSample % 8 == 0 ? uint32_t(bitsPerSample) / 8 : 0;
}

uint32_t swappedSampleBytes(const PageReader& reader) {
    return reader.bigEndian ? wholeSampleBytes(reader.descriptor->bitsPerSample[0]) : 0;
}

void samplesToHostOrder(uint8_t* row, uint32_t bytes, uint32_t sampleBytes) {
    switch (sampleBytes) {
    case 2: swapWords<uint16_t>(row, bytes / 2); break;
    case 4: swapWords<uint32_t>(row, bytes / 4); break;
    case 8: swapWords<uint64_t>(row, bytes / 8); break;
    default:
        if (sampleBytes < 2) return;
        for (uint32_t i = 0; i + sampleBytes <= bytes; i += sampleBytes)
            std::reverse(row + i, row + i + sampleBytes);
        break;
    }
}
