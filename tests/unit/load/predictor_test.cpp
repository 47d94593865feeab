// Predictor 2 reversal: the variant each page layout gets, the arithmetic of
// every variant (against a plain differencing of random rows), and the
// bounds: never past the stored row, nothing for a width of 0.
#include "load/predictor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tiff/image_descriptor.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a zeroed descriptor, so fields a test does not set are 0. The tile width equals the page
// width, the total is the sum of the sample sizes, and the 2 x 2 subsampling set here matters to
// the tests with photometric 6. Defaults describe chunky data with photometric 2.
ImageDescriptor page(std::vector<int32_t> bits, int32_t width, int32_t photometric = 2,
                     int32_t planar = 1) {
    ImageDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.predictor = 2;
    d.tileWidth = d.width = width;
    d.photometric = photometric;
    d.planarConfig = planar;
    d.bitsPerSampleCount = int32_t(bits.size());
    d.totalBits = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        d.bitsPerSample[i] = bits[i];
        d.totalBits += bits[i];
    }
    // Three 5-bit samples fill a 16-bit word with one bit left over, so the sum of 15 is raised to
    // 16; a 10-pixel row then takes 20 bytes, as the layout table below expects.
    if (d.totalBits == 15) d.totalBits = 16;
    d.ycbcrSubsampleH = d.ycbcrSubsampleV = 2;
    return d;
}

// Rounds up to whole bytes: 9 pixels of 1 bit give (9 + 7) / 8 = 2, and 9 pixels of 12 bits give
// (108 + 7) / 8 = 14.
uint32_t rowBytesOf(const ImageDescriptor& d) { return (uint32_t(d.totalBits) * d.tileWidth + 7) / 8; }

// Writes the low byte first by shifting, so the expected bytes do not depend on the byte order of
// the machine running the test.
Bytes words(std::vector<uint16_t> v) {
    Bytes out;
    for (uint16_t w : v) {
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    return out;
}

// Treats the whole of stored as one row: its size limits the layout, and the layout's own width is
// what gets reversed. Output bytes the reversal fails to write keep 0xCC and break the comparison.
Bytes undo(const ImageDescriptor& d, const Bytes& stored) {
    const PredictorLayout layout = choosePredictor(d, uint32_t(stored.size()));
    Bytes out(stored.size(), 0xCC);
    undoHorizontalPredictor(layout, layout.width, stored.data(), out.data());
    return out;
}

TEST(Predictor, EdgeCasesOfTheVariants) {
    // A running sum modulo 256: 0x10, then 0x11, 0x12, and 0x12 + 0xFF = 0x111, of which 0x11
    // remains.
    EXPECT_EQ(undo(page({8}, 4, 1), Bytes({0x10, 0x01, 0x01, 0xFF})), Bytes({0x10, 0x11, 0x12, 0x11}));
    EXPECT_EQ(undo(page({8, 8, 8}, 2), Bytes({0x10, 0x20, 0x30, 0x01, 0x02, 0x03})),
              Bytes({0x10, 0x20, 0x30, 0x11, 0x22, 0x33}));
    // Samples add to the same sample of the pixel on the left, and a carry is dropped: 0xFFFF + 1
    // and 1 + 0xFFFF both give 0, while the third sample stays 2 + 0.
    EXPECT_EQ(undo(page({16, 16, 16}, 2), words({0xFFFF, 1, 2, 1, 0xFFFF, 0})),
              words({0xFFFF, 1, 2, 0, 0, 2}));
    // 5-5-5: each field wraps from 31 to 0 on its own; bit 15 as stored.
    EXPECT_EQ(undo(page({5, 5, 5}, 2), words({0x7FFF, 0x0421})), words({0x7FFF, 0x0000}));
    EXPECT_EQ(undo(page({5, 5, 5}, 2), words({0x7FFF, 0x8421})), words({0x7FFF, 0x8000}));
    // Field values run 3, then 3 + 1 = 4, then 4 + 30 = 34, which wraps to 2 in all three fields.
    // The sum builds on the restored pixel, not on the stored one.
    EXPECT_EQ(undo(page({5, 5, 5}, 3), words({0x0C63, 0x0421, 0x7BDE})), words({0x0C63, 0x1084, 0x0842}));
    // 16-bit gray adds whole words, not 5-bit fields; 32-bit samples carry
    // across all four bytes.
    EXPECT_EQ(undo(page({16}, 2, 1), words({0x7FFF, 0x0421})), words({0x7FFF, 0x8420}));
    // Read low byte first, 0x00FFFFFF + 1 = 0x01000000, and adding 0xFFFFFFFF brings it back to
    // 0x00FFFFFF.
    EXPECT_EQ(undo(page({32}, 3, 1), Bytes({0xFF, 0xFF, 0xFF, 0x00, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})),
              Bytes({0xFF, 0xFF, 0xFF, 0x00, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x00}));
    // Width 1: the first pixel only.
    EXPECT_EQ(undo(page({8, 8, 8}, 1), Bytes({1, 2, 3})), Bytes({1, 2, 3}));
}

TEST(Predictor, LayoutsWithoutAVariantAreLeftAlone) {
    for (auto bits : std::vector<std::vector<int32_t>>{{4}, {12}, {1}, {2}, {24}, {8, 16}, {32, 16}, {4, 4, 4}}) {
        // Single samples are tried as gray and the others with photometric 2, so the refusal comes
        // from the sample sizes: too small, of an unsupported size, or mixed within a pixel.
        const ImageDescriptor d = page(bits, 9, bits.size() == 1 ? 1 : 2);
        EXPECT_EQ(choosePredictor(d, rowBytesOf(d)).unit, PredictorLayout::None) << bits[0];
    }
    // Three 8-bit samples do have a variant under predictor 2, so None here can come from the
    // predictor value alone. The 27 bytes are 9 pixels of 3.
    ImageDescriptor none = page({8, 8, 8}, 9);
    none.predictor = 1;
    EXPECT_EQ(choosePredictor(none, 27).unit, PredictorLayout::None);
    none.predictor = 4;
    EXPECT_EQ(choosePredictor(none, 27).unit, PredictorLayout::None);
}

TEST(Predictor, LayoutFollowsTheSamples) {
    // The row size is given by hand rather than computed, so that a case can be shorter than its
    // width claims. For YCbCr, pixelBytes and width describe data units, not pixels.
    struct Case {
        ImageDescriptor d;
        uint32_t rowBytes;
        PredictorLayout::Unit unit;
        uint32_t pixelBytes;
        uint32_t width;
    };
    // At 2 x 2 a unit has 4 luma bytes plus Cb and Cr, 6 in all, and 9 pixels need 5 units, hence
    // 30 bytes. At 4 x 1 it is again 6 bytes, but 3 units, hence 18.
    const ImageDescriptor ycbcr22 = page({8, 8, 8}, 9, 6);
    ImageDescriptor ycbcr41 = ycbcr22;
    ycbcr41.ycbcrSubsampleH = 4;
    ycbcr41.ycbcrSubsampleV = 1;
    const Case cases[] = {
        {page({8}, 10, 3), 10, PredictorLayout::Bytes, 1, 10},
        {page({8, 8}, 10, 1), 20, PredictorLayout::Bytes, 2, 10},  // gray with alpha
        {page({8, 8, 8, 8, 8}, 10, 5), 50, PredictorLayout::Bytes, 5, 10},
        {page({8, 8, 8, 8, 8, 8, 8, 8}, 10), 80, PredictorLayout::Bytes, 8, 10},
        {page({16}, 10, 1), 20, PredictorLayout::Words, 2, 10},
        {page({16, 16, 16, 16}, 10), 80, PredictorLayout::Words, 8, 10},
        {page({32}, 10, 1), 40, PredictorLayout::Words32, 4, 10},
        {page({32, 32}, 10, 1), 80, PredictorLayout::Words32, 8, 10},
        {page({64}, 10, 1), 80, PredictorLayout::Words64, 8, 10},
        {page({32, 32, 32}, 10, 2, 2), 40, PredictorLayout::Words32, 4, 10},
        {page({5, 5, 5}, 10), 20, PredictorLayout::Fields555, 2, 10},
        // Separated planes: one sample per pixel of the row's plane.
        {page({8, 8, 8}, 10, 2, 2), 10, PredictorLayout::Bytes, 1, 10},
        {page({16, 16, 16, 16}, 10, 5, 2), 20, PredictorLayout::Words, 2, 10},
        // YCbCr: data units of h x v luma bytes, Cb and Cr.
        {ycbcr22, 30, PredictorLayout::Bytes, 6, 5},
        {ycbcr41, 18, PredictorLayout::Bytes, 6, 3},
        // A row shorter than TileWidth pixels: only what it holds.
        {page({8, 8, 8}, 10), 20, PredictorLayout::Bytes, 3, 6},
        {page({16}, 10, 1), 7, PredictorLayout::Words, 2, 3},
    };
    for (const Case& c : cases) {
        // The width is cut to the whole pixels the row holds: 20 bytes of 3-byte pixels give 6,
        // and 7 bytes of 2-byte pixels give 3, leaving the odd bytes out.
        const PredictorLayout l = choosePredictor(c.d, c.rowBytes);
        EXPECT_EQ(l.unit, c.unit) << c.d.totalBits << " bits, row " << c.rowBytes;
        EXPECT_EQ(l.pixelBytes, c.pixelBytes) << c.d.totalBits << " bits, row " << c.rowBytes;
        EXPECT_EQ(l.width, c.width) << c.d.totalBits << " bits, row " << c.rowBytes;
    }
}

// Horizontal differencing as a writer applies it, unit by unit.
Bytes difference(const PredictorLayout& l, const Bytes& row, uint32_t width) {
    // Starting from a copy keeps the first pixel and the pad bytes as they are. Differences below
    // read from row, never from out, so a pixel already replaced cannot disturb its neighbour.
    Bytes out = row;
    if (l.unit == PredictorLayout::Fields555) {
        // The width must be at least 1, because width - 1 is unsigned and would wrap for 0. A
        // width of 1 skips the loop.
        for (uint32_t i = width - 1; i >= 1; --i) {
            const uint32_t cur = row[2 * i] | row[2 * i + 1] << 8;
            const uint32_t left = row[2 * i - 2] | row[2 * i - 1] << 8;
            uint32_t v = cur & 0x8000;
            // Shifting before subtracting and masking with 31 keeps a borrow inside its field:
            // 0x0000 after 0x7FFF gives 0 - 31 = 1 modulo 32 in every field, that is 0x0421.
            for (uint32_t shift : {0u, 5u, 10u}) v |= ((((cur >> shift) - (left >> shift)) & 31) << shift);
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
        }
        return out;
    }
    if (l.unit == PredictorLayout::Bytes) {
        for (uint32_t i = l.pixelBytes; i < width * l.pixelBytes; ++i) out[i] = uint8_t(row[i] - row[i - l.pixelBytes]);
        return out;
    }
    // Words of 2, 4 or 8 bytes, least significant byte first.
    const uint32_t unit = l.unit == PredictorLayout::Words ? 2 : l.unit == PredictorLayout::Words32 ? 4 : 8;
    // The distance to the same sample of the left pixel, counted in words: an 8-byte pixel of
    // 2-byte words has a stride of 4.
    const uint32_t stride = l.pixelBytes / unit;
    auto word = [&](uint32_t i) {
        uint64_t v = 0;
        // Runs from the highest byte down, so the byte at the lowest address ends up least
        // significant.
        for (uint32_t k = unit; k-- > 0;) v = v << 8 | row[unit * i + k];
        return v;
    };
    for (uint32_t i = stride; i < width * stride; ++i) {
        const uint64_t v = word(i) - word(i - stride);
        // Storing just the low bytes of the 64-bit difference reduces it modulo the word size: 0 -
        // 1 in 2-byte words becomes 0xFF, 0xFF.
        for (uint32_t k = 0; k < unit; ++k) out[unit * i + k] = uint8_t(v >> (8 * k));
    }
    return out;
}

TEST(Predictor, UndoesDifferencingOfEveryUnitInPlaceOrNot) {
    // A fixed seed makes a failing row come back on the next run.
    std::mt19937 rng(3);
    struct Shape {
        uint32_t bits, samples;
        bool fields555;
    };
    std::vector<Shape> shapes = {{0, 0, true}};
    for (uint32_t s = 1; s <= 8; ++s) shapes.push_back({8, s, false});
    for (uint32_t s = 1; s <= 4; ++s) shapes.push_back({16, s, false});
    for (uint32_t s = 1; s <= 2; ++s) shapes.push_back({32, s, false});
    shapes.push_back({64, 1, false});
    for (const Shape& shape : shapes) {
        for (uint32_t width : {1u, 2u, 7u, 300u}) {
            const uint32_t pixel = shape.fields555 ? 2 : shape.samples * shape.bits / 8;
            const uint32_t rowBytes = width * pixel + 3;  // pad bytes after the pixels
            // Asks for the layout from plain numbers instead of a descriptor. With 1-byte pixels
            // the 3 pad bytes could pass for 3 more pixels, so the check below also shows that the
            // requested width wins over the row size.
            const PredictorLayout l = predictorFor(shape.bits, shape.samples, shape.fields555, width, rowBytes);
            ASSERT_EQ(l.width, width);
            Bytes row(rowBytes);
            for (auto& b : row) b = uint8_t(rng());
            const Bytes stored = difference(l, row, width);
            Bytes out(rowBytes, 0xCC);
            undoHorizontalPredictor(l, width, stored.data(), out.data());
            EXPECT_TRUE(std::equal(row.begin(), row.begin() + width * pixel, out.begin()))
                << shape.bits << " x " << shape.samples << " width " << width;
            EXPECT_EQ(Bytes(out.end() - 3, out.end()), Bytes(3, 0xCC)) << "wrote past the pixels";
            // One buffer serves as input and output here, so a variant must not need a stored byte
            // after overwriting it.
            Bytes inPlace = stored;
            undoHorizontalPredictor(l, width, inPlace.data(), inPlace.data());
            EXPECT_TRUE(std::equal(row.begin(), row.begin() + width * pixel, inPlace.begin()));
        }
    }
}

// Floating point: 16-bit samples 0x1234, 0x5678 are stored as the planes
// 12 56 | 34 78, differenced byte by byte; they come back least
// significant byte first. With two samples a pixel the differences run two
// bytes apart.
TEST(Predictor, FloatingPointGathersTheBytePlanes) {
    ImageDescriptor d = page({16}, 2, 1);
    d.predictor = 3;
    PredictorLayout l = choosePredictor(d, 4);
    ASSERT_EQ(l.unit, PredictorLayout::FloatingPoint);
    // Summed byte by byte these give 0x12, 0x56, 0x134 cut to 0x34, and 0x78. The sum runs on
    // across the border between the two planes.
    Bytes stored = {0x12, 0x44, 0xDE, 0x44}, out(4, 0xCC);
    undoFloatingPointPredictor(l, 2, stored.data(), out.data());
    EXPECT_EQ(out, Bytes({0x34, 0x12, 0x78, 0x56}));

    d = page({16, 16}, 1, 1);
    d.predictor = 3;
    l = choosePredictor(d, 4);
    // With a stride of 2 the first two bytes stand as stored, then 0x12 + 0x22 = 0x34 and 0x56 +
    // 0x22 = 0x78.
    stored = {0x12, 0x56, 0x22, 0x22};  // planes 12 56 | 34 78
    undoFloatingPointPredictor(l, 1, stored.data(), out.data());
    EXPECT_EQ(out, Bytes({0x34, 0x12, 0x78, 0x56}));

    // Predictor 3 gets no variant for 8-bit or 12-bit samples, nor for samples of different sizes.
    for (auto bits : std::vector<std::vector<int32_t>>{{8}, {12}, {32, 16}}) {
        ImageDescriptor other = page(bits, 4, 1);
        other.predictor = 3;
        EXPECT_EQ(choosePredictor(other, rowBytesOf(other)).unit, PredictorLayout::None) << bits[0];
    }
}

TEST(Predictor, NeverPassesTheStoredRow) {
    // TileWidth claims more pixels than the row holds: the reversal stops at
    // the last whole pixel; a width of 0 touches nothing.
    const ImageDescriptor d = page({16, 16, 16}, 1000);
    // Pixels take 6 bytes, so 20 bytes hold 3 of them and 2 bytes remain. The output is larger
    // than the row so that bytes from 18 on can be seen to stay 0xCC although 1000 pixels are
    // requested.
    Bytes stored(20, 1), out(24, 0xCC);
    const PredictorLayout l = choosePredictor(d, 20);
    EXPECT_EQ(l.width, 3u);
    undoHorizontalPredictor(l, 1000, stored.data(), out.data());
    EXPECT_EQ(Bytes(out.begin() + 18, out.end()), Bytes(6, 0xCC));
    Bytes untouched(24, 0xCC);
    undoHorizontalPredictor(l, 0, stored.data(), untouched.data());
    EXPECT_EQ(untouched, Bytes(24, 0xCC));
}

}  // namespace
