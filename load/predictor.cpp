/*
 * Restores rows that were stored as differences between neighbouring pixels. choosePredictor turns
 * the page's descriptor into a PredictorLayout, which names the unit of addition and the pixel
 * size and cuts the width to the whole pixels a row holds. The undo functions take that layout for
 * each row and pick a routine by its unit; a layout of None makes them return without touching the
 * output. Sums run from left to right, since each pixel needs the finished one before it, and the
 * SSE2 path gives the same bytes as the scalar loops that finish its rows.
 */
#include "load/predictor.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tiff/image_descriptor.h"
#include "tiff/tiff_codes.h"

namespace {

#if defined(__SSE2__)
// 16 bytes at a time: a running sum over the lanes `Stride` bytes apart
// (in 8- or 16-bit lanes), plus the last pixel already undone, repeated.
// The first pixel of a row needs nothing special: no lane lies before it.
template <int Stride, bool Words>
uint32_t undoVectors(uint32_t count, const uint8_t* in, uint8_t* out) {
    // Word lanes let a carry pass from a sample's low byte to its high byte: 0x00FF + 0x0001 gives
    // 0x0100, where byte lanes would give 0x0000.
    auto add = [](__m128i a, __m128i b) { return Words ? _mm_add_epi16(a, b) : _mm_add_epi8(a, b); };
    __m128i last = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Each step doubles the number of pixels summed into a lane. With Stride 3 the shifts are
        // 3, 6 and 12, after which byte 15 holds the sum of bytes 0, 3, 6, 9, 12 and 15. The inner
        // conditionals keep the shift count valid in the branches that a larger Stride does not
        // take, because those are still compiled.
        x = add(x, _mm_slli_si128(x, Stride));
        if (2 * Stride < 16) x = add(x, _mm_slli_si128(x, 2 * Stride < 16 ? 2 * Stride : 0));
        if (4 * Stride < 16) x = add(x, _mm_slli_si128(x, 4 * Stride < 16 ? 4 * Stride : 0));
        if (8 * Stride < 16) x = add(x, _mm_slli_si128(x, 8 * Stride < 16 ? 8 * Stride : 0));
        // Moves the last Stride bytes of the previous block to the front, then copies them along
        // the whole vector. For Stride 3, bytes 13, 14 and 15 land on lanes 0, 1 and 2, which are
        // exactly the lanes 3 bytes after them, so this holds even though 16 is no multiple of 3.
        __m128i carry = _mm_srli_si128(last, 16 - Stride);
        carry = _mm_or_si128(carry, _mm_slli_si128(carry, Stride));
        if (2 * Stride < 16) carry = _mm_or_si128(carry, _mm_slli_si128(carry, 2 * Stride < 16 ? 2 * Stride : 0));
        if (4 * Stride < 16) carry = _mm_or_si128(carry, _mm_slli_si128(carry, 4 * Stride < 16 ? 4 * Stride : 0));
        if (8 * Stride < 16) carry = _mm_or_si128(carry, _mm_slli_si128(carry, 8 * Stride < 16 ? 8 * Stride : 0));
        last = add(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), last);
    }
    // A multiple of 16, and 0 for a row shorter than one block; the caller does the rest.
    return i;
}
#endif

uint32_t load16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

void store16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Each byte plus the byte `stride` before it in the output. Reading the
// stored byte before writing keeps an in-place reversal right.
void undoBytes(uint32_t stride, uint32_t count, const uint8_t* in, uint8_t* out) {
    uint32_t done = 0;
#if defined(__SSE2__)
    switch (stride) {
    case 1: done = undoVectors<1, false>(count, in, out); break;
    case 2: done = undoVectors<2, false>(count, in, out); break;
    case 3: done = undoVectors<3, false>(count, in, out); break;
    case 4: done = undoVectors<4, false>(count, in, out); break;
    default: break;
    }
#endif
    // The vectors have finished at least 16 bytes, more than the largest stride they serve (4), so
    // out[i - stride] is already undone here.
    if (done != 0) {
        for (uint32_t i = done; i < count; ++i) out[i] = uint8_t(out[i - stride] + in[i]);
        return;
    }
    // The first pixel is stored as it is. This needs count to be at least stride, which holds
    // because callers pass whole pixels and at least one of them.
    if (in != out) std::memcpy(out, in, stride);
    switch (stride) {
    case 1: {
        uint8_t left = out[0];
        for (uint32_t i = 1; i < count; ++i) out[i] = left = uint8_t(left + in[i]);
        return;
    }
    case 3: {
        // Keeping the left pixel in locals avoids reading it back from the output. The loop writes
        // three bytes a turn, so count must be a multiple of 3, as it is for both callers.
        uint8_t a = out[0], b = out[1], c = out[2];
        for (uint32_t i = 3; i < count; i += 3) {
            out[i] = a = uint8_t(a + in[i]);
            out[i + 1] = b = uint8_t(b + in[i + 1]);
            out[i + 2] = c = uint8_t(c + in[i + 2]);
        }
        return;
    }
    default:
        for (uint32_t i = stride; i < count; ++i) out[i] = uint8_t(out[i - stride] + in[i]);
    }
}

// stride and count are in samples here, while undoVectors takes its stride and count in bytes,
// hence the doubled numbers below.
void undoWords(uint32_t stride, uint32_t count, const uint8_t* in, uint8_t* out) {
    uint32_t first = stride;
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t done = 0;
    switch (stride) {
    case 1: done = undoVectors<2, true>(count * 2, in, out); break;
    case 2: done = undoVectors<4, true>(count * 2, in, out); break;
    case 3: done = undoVectors<6, true>(count * 2, in, out); break;
    case 4: done = undoVectors<8, true>(count * 2, in, out); break;
    default: break;
    }
    if (done != 0) first = done / 2;
#endif
    // After a vector pass first is at least 8 and stride at most 4, so equality means that no
    // vectors ran and the first pixel still has to be copied.
    if (first == stride && in != out) std::memcpy(out, in, size_t(stride) * 2);
    for (uint32_t i = first; i < count; ++i)
        store16(out + 2 * size_t(i), load16(out + 2 * size_t(i - stride)) + load16(in + 2 * size_t(i)));
}

// Samples of 32 and 64 bits (host order): each plus the sample `stride`
// samples before it, modulo the sample's range.
template <typename Word>
void undoWide(uint32_t stride, uint32_t count, const uint8_t* in, uint8_t* out) {
    if (in != out) std::memcpy(out, in, size_t(stride) * sizeof(Word));
    for (uint32_t i = stride; i < count; ++i) {
        // Going through memcpy lets the rows start at any address, and loading both values before
        // the store keeps an in-place run right.
        Word left, cur;
        std::memcpy(&left, out + size_t(i - stride) * sizeof(Word), sizeof(Word));
        std::memcpy(&cur, in + size_t(i) * sizeof(Word), sizeof(Word));
        cur = Word(left + cur);
        std::memcpy(out + size_t(i) * sizeof(Word), &cur, sizeof(Word));
    }
}

// 5-5-5 pixels: each field wraps on its own; bit 15 stays as stored.
void undoFields555(uint32_t width, const uint8_t* in, uint8_t* out) {
    uint32_t left = load16(in);
    store16(out, left);
    for (uint32_t i = 1; i < width; ++i) {
        const uint32_t cur = load16(in + 2 * size_t(i));
        // Masking before the addition keeps the lower fields from carrying in, and masking after
        // it drops the carry out: red 31 plus 2 is 0x7C00 + 0x0800 = 0x8400, which leaves 0x0400,
        // a red of 1. Blue has nothing below it, so one mask is enough.
        const uint32_t red = ((left & 0x7C00) + (cur & 0x7C00)) & 0x7C00;
        const uint32_t green = ((left & 0x03E0) + (cur & 0x03E0)) & 0x03E0;
        const uint32_t blue = (left + cur) & 0x001F;
        left = (cur & 0x8000) | red | green | blue;
        store16(out + 2 * size_t(i), left);
    }
}

bool allSamples(const ImageDescriptor& d, int32_t count, int32_t bits) {
    for (int32_t i = 0; i < count; ++i)
        if (d.bitsPerSample[i] != bits) return false;
    return true;
}

}  // namespace

PredictorLayout predictorFor(uint32_t unitBits, uint32_t samples, bool fields555, uint32_t width,
                             uint32_t rowBytes) {
    PredictorLayout layout;
    if (fields555) {
        layout.unit = PredictorLayout::Fields555;
        layout.pixelBytes = 2;
    } else if (samples >= 1 && (unitBits == 8 || unitBits == 16 || unitBits == 32 || unitBits == 64)) {
        layout.unit = unitBits == 8    ? PredictorLayout::Bytes
                      : unitBits == 16 ? PredictorLayout::Words
                      : unitBits == 32 ? PredictorLayout::Words32
                                       : PredictorLayout::Words64;
        layout.pixelBytes = samples * (unitBits / 8);
    } else {
        return layout;
    }
    // A row may hold fewer pixels than the page claims: with 6-byte pixels, 100 bytes hold 16, so
    // a width of 20 becomes 16 and the undo stays inside the row.
    const uint32_t fits = rowBytes / layout.pixelBytes;
    layout.width = width < fits ? width : fits;
    return layout;
}

// Samples of 2 to 8 whole bytes, all of one width: `samples` of them a pixel.
PredictorLayout floatingPointFor(const ImageDescriptor& d, uint32_t width, uint32_t rowBytes) {
    PredictorLayout layout;
    const int32_t bits = d.bitsPerSample[0];
    const int32_t count = d.planarConfig == 2 ? 1
                          : d.bitsPerSampleCount < 1 ? 1
                          : d.bitsPerSampleCount > kMaxSamples ? kMaxSamples
                                                               : d.bitsPerSampleCount;
    // Sizes such as 24 bits pass too, since the bytes are only summed and moved, not read as
    // numbers.
    if (d.photometric == tiff::kYcbcr || bits < 16 || bits > 64 || bits % 8 != 0 ||
        !allSamples(d, d.planarConfig == 2 ? 1 : count, bits))
        return layout;
    layout.unit = PredictorLayout::FloatingPoint;
    layout.sampleBytes = uint32_t(bits) / 8;
    layout.pixelBytes = uint32_t(count) * layout.sampleBytes;
    const uint32_t fits = rowBytes / layout.pixelBytes;
    layout.width = width < fits ? width : fits;
    return layout;
}

PredictorLayout choosePredictor(const ImageDescriptor& d, uint32_t rowBytes) {
    // Also keeps a negative width from turning into a huge one in the cast below.
    if (d.tileWidth < 1) return PredictorLayout{};
    const uint32_t width = uint32_t(d.tileWidth);
    if (d.predictor == tiff::kFloatingPointPredictor) return floatingPointFor(d, width, rowBytes);
    if (d.predictor != tiff::kHorizontalDifferencing) return PredictorLayout{};
    if (d.photometric == tiff::kYcbcr) {
        const int32_t h = d.ycbcrSubsampleH, v = d.ycbcrSubsampleV;
        if (h < 1 || h > 4 || v < 1 || v > 4 || d.bitsPerSampleCount != 3 || !allSamples(d, 3, 8))
            return PredictorLayout{};
        // A unit holds h * v luma bytes and two chroma bytes, and a partly filled last unit counts
        // in full: a width of 101 at 2 by 2 gives 51 units of 6 bytes.
        const uint32_t units = (width + uint32_t(h) - 1) / uint32_t(h);
        return predictorFor(8, uint32_t(h * v + 2), false, units, rowBytes);
    }
    if (d.planarConfig == tiff::kSeparate) return predictorFor(uint32_t(d.bitsPerSample[0]), 1, false, width, rowBytes);

    const int32_t count = d.bitsPerSampleCount < 1 ? 1
                          : d.bitsPerSampleCount > kMaxSamples ? kMaxSamples
                                                               : d.bitsPerSampleCount;
    if (count == 3 && allSamples(d, 3, 5) && d.totalBits == 16)
        return predictorFor(0, 0, true, width, rowBytes);
    if (allSamples(d, count, 8)) return predictorFor(8, uint32_t(count), false, width, rowBytes);
    for (int32_t bits : {16, 32, 64})
        if (allSamples(d, count, bits)) return predictorFor(uint32_t(bits), uint32_t(count), false, width, rowBytes);
    return PredictorLayout{};
}

void undoHorizontalPredictor(const PredictorLayout& layout, uint32_t width, const uint8_t* stored,
                             uint8_t* output) {
    // With a layout of None the width is 0, so the row is left here before any pixel size is used.
    if (width > layout.width) width = layout.width;
    if (width == 0) return;
    switch (layout.unit) {
    case PredictorLayout::Bytes:
        undoBytes(layout.pixelBytes, width * layout.pixelBytes, stored, output);
        break;
    case PredictorLayout::Words:
        undoWords(layout.pixelBytes / 2, width * (layout.pixelBytes / 2), stored, output);
        break;
    case PredictorLayout::Words32:
        undoWide<uint32_t>(layout.pixelBytes / 4, width * (layout.pixelBytes / 4), stored, output);
        break;
    case PredictorLayout::Words64:
        undoWide<uint64_t>(layout.pixelBytes / 8, width * (layout.pixelBytes / 8), stored, output);
        break;
    case PredictorLayout::Fields555: undoFields555(width, stored, output); break;
    case PredictorLayout::FloatingPoint:
    case PredictorLayout::None: break;
    }
}

void undoFloatingPointPredictor(const PredictorLayout& layout, uint32_t width, uint8_t* stored,
                                uint8_t* output) {
    if (layout.unit != PredictorLayout::FloatingPoint) return;
    if (width > layout.width) width = layout.width;
    if (width == 0) return;
    // Each plane has one byte per sample, so the same sample of the pixel to the left lies stride
    // bytes back, not pixelBytes. samples is also the length of one plane, so width decides where
    // each plane is looked for.
    const uint32_t stride = layout.pixelBytes / layout.sampleBytes;  // samples a pixel
    const uint32_t samples = width * stride;
    // The sum runs on across the plane borders, so it has to cover the whole row before any plane
    // is gathered.
    undoBytes(stride, samples * layout.sampleBytes, stored, stored);
    // Plane k holds byte k of every sample, the most significant first.
    for (uint32_t k = 0; k < layout.sampleBytes; ++k) {
        const uint8_t* plane = stored + size_t(k) * samples;
        // For 4-byte samples plane 0 goes to offset 3 of each sample, so its byte for sample 2
        // lands at output[11].
        uint8_t* to = output + (layout.sampleBytes - 1 - k);
        for (uint32_t i = 0; i < samples; ++i) to[size_t(i) * layout.sampleBytes] = plane[i];
    }
}
