/*
 * Turns one row of a test table into a libtiff layout and into the bytes the loader has to deliver
 * for it, then checks the loader against them. The depth from hostDepth and the rows from hostRows
 * belong together: for CMYK both leave one sample out, so that the row size computed from the
 * depth fits the converted rows. The fault sweeps repeat the same load through one shared call
 * object.
 */
#include "support_libtiff/compressed_pages.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>

#include "codec/colour_conversions.h"
#include "frame/entry_points.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"

namespace testkit {

Layout CompressedPage::layout(uint16_t compression, uint32_t seed) const {
    Layout l;
    l.name = name;
    l.seed = seed;
    l.p.bigEndian = bigEndian;
    l.p.width = width;
    l.p.height = height;
    l.p.bitsPerSample = bits;
    l.p.samplesPerPixel = samples;
    l.p.photometric = photometric;
    l.p.compression = compression;
    l.p.predictor = predictor;
    l.p.planar = planar;
    l.p.rowsPerStrip = rowsPerStrip;
    l.p.tileWidth = tileWidth;
    l.p.tileLength = tileLength;
    l.p.extraSamples = extra;
    l.p.fillOrder = fillOrder;
    return l;
}

int32_t CompressedPage::hostDepth() const {
    const int32_t all = bits * samples;
    // Four CMYK samples of 8 bits give 32 - 8 = 24 bits.
    return photometric == PHOTOMETRIC_SEPARATED ? all - bits : all;
}

std::vector<uint8_t> CompressedPage::hostRows(const LibtiffPage& page) const {
    using Bytes = std::vector<uint8_t>;
    const size_t pixels = size_t(width) * height;
    const size_t sampleBytes = bits / 8;
    // For interleaved pages this copy is already the answer. For separate planes it only supplies
    // the size, since the loop below overwrites it sample by sample.
    Bytes contiguous = page.samples;
    if (planar == 2) {
        const size_t planeBytes = pixels * sampleBytes;
        // With 67 x 45 pixels of 8-bit RGB a plane takes 3015 bytes, so sample 1 of pixel 2 moves
        // from byte 3017 to byte 7.
        for (size_t i = 0; i < pixels; ++i)
            for (size_t s = 0; s < samples; ++s)
                std::memcpy(&contiguous[(i * samples + s) * sampleBytes],
                            &page.samples[s * planeBytes + i * sampleBytes], sampleBytes);
    }
    if (photometric != PHOTOMETRIC_SEPARATED) return contiguous;
    const size_t inRow = size_t(width) * samples * sampleBytes;
    const size_t outRow = size_t(width) * 3 * sampleBytes;
    Bytes out;
    for (uint32_t y = 0; y < height; ++y) {
        // The row is converted in its own buffer and shrinks there: 67 CMYK pixels of 8 bits go in
        // as 268 bytes, and the first 201 are kept.
        Bytes row(contiguous.begin() + y * inRow, contiguous.begin() + (y + 1) * inRow);
        if (bits == 16)
            cmykToRgb16(row.data(), int32_t(width), false, 0);
        else
            cmykToRgb8(row.data(), int32_t(width), false, 0);
        out.insert(out.end(), row.begin(), row.begin() + outRow);
    }
    return out;
}

void expectLoadedRows(const std::string& path, uint32_t width, uint32_t height, int32_t depth,
                      const std::vector<uint8_t>& expected) {
    LoadCall call(path, int32_t(width), int32_t(height), depth);
    ASSERT_TRUE(call.ready());
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_EQ(fltLoad(call.request()), FLT_OK);
    EXPECT_EQ(call.rows().problems(), "");
    const size_t rowBytes = packedRowBytes(width, depth);
    const std::vector<uint8_t> got = call.rows().packedRows(rowBytes);
    ASSERT_EQ(got.size(), expected.size());
    // The sizes are known to be equal here, so reaching the end means that no byte differs.
    size_t first = 0;
    while (first < got.size() && got[first] == expected[first]) ++first;
    EXPECT_EQ(first, got.size()) << "first difference at row " << first / rowBytes << ", byte "
                                 << first % rowBytes;
}

void expectCleanLoadSweeps(const std::string& path, uint32_t width, uint32_t height, int32_t depth,
                           const std::string& label) {
    LoadCall call(path, int32_t(width), int32_t(height), depth);
    const std::vector<SweepResult> sweeps = faultSweepAll(
        [&] {
            call.reset();
            call.bitmap().colorCount = 0;  // as the host hands it over each time
            return fltLoad(call.request());
        },
        {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_OPEN, FLT_ERR_FORMAT, FLT_ERR_READ, FLT_ERR_SEEK}, label,
        {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
        [&] { return loadOutput(call); });
    for (const SweepResult& sweep : sweeps) {
        // A sweep in which no fault fired would have tested nothing, so it counts as a failure.
        EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
        EXPECT_EQ(sweep.cleanStatus, FLT_OK) << faultKindName(sweep.kind);
    }
}

}  // namespace testkit
