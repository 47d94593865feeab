// The row pipeline on hand-made descriptors: byte order, 12-bit repacking,
// clamping of signed samples, which layouts it refuses, and where the rows
// of untiled pages, tiles and separated planes are delivered.
#include "load/row_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/host_kernel.h"
#include "load/twelve_bit_repack.h"
#include "support/host_rig.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

// A page of the given geometry, a host bitmap for it and a PageReader that
// delivers into a RowCollector.
class PipelineRig {
public:
    PipelineRig(int32_t width, int32_t height, int32_t bitsPerSample, int32_t samples,
                int32_t photometric, int32_t bitmapBits = 0) {
        std::memset(&d, 0, sizeof d);
        d.width = d.tileWidth = width;
        d.height = d.fullHeight = height;
        d.samplesPerPixel = samples;
        d.bitsPerSampleCount = samples;
        for (int i = 0; i < samples; ++i) d.bitsPerSample[i] = bitsPerSample;
        d.totalBits = bitsPerSample * samples;
        d.bitsPerPixel = d.totalBits;
        d.photometric = photometric;
        d.planarConfig = 1;
        d.fillOrder = 1;
        d.compression = 1;
        d.ycbcrSubsampleH = d.ycbcrSubsampleV = 1;
        bits = bitmapBits ? bitmapBits : d.bitsPerPixel;
        reader.descriptor = &d;
        reader.plan = planLoad(d);
        reader.target = &bitmap;
        reader.callback = &RowCollector::callback;
        reader.callbackContext = &rows;
        reader.rowBytes = uint32_t((width * d.totalBits + 7) / 8);
    }
    ~PipelineRig() {
        if (allocated) hostFreeBitmap(&bitmap);
    }

    // Makes the bitmap (bitmapHeight 0: the page's height) and prepares.
    Status prepare(int32_t bitmapHeight = 0) {
        EXPECT_EQ(hostInitBitmap(&bitmap, d.width, bitmapHeight ? bitmapHeight : d.height, bits), 1);
        allocated = hostAllocBitmap(&bitmap, 1) == 1;
        EXPECT_TRUE(allocated);
        bitmap.bitmapFlags = bitmapFlags;
        rows.reset(bitmap);
        EXPECT_EQ(computeBandGeometry(reader, false, geometry), FLT_OK);
        return pipe.prepare(reader, geometry);
    }

    // Processes one stored row and answers the first bytes of what the
    // host received for its first row.
    Bytes run(const Bytes& stored, size_t take, uint32_t options = 0) {
        EXPECT_EQ(pipe.processRow(stored.data(), 0, 0, options), FLT_OK);
        const uint8_t* row = rows.row(0);
        return Bytes(row, row + take);
    }

    ImageDescriptor d;
    HostBitmap bitmap{};
    uint32_t bitmapFlags = 0;
    int32_t bits = 0;
    bool allocated = false;
    RowCollector rows;
    PageReader reader{};
    BandGeometry geometry{};
    RowPipeline pipe;
};

TEST(RowPipelineTest, SignedBytesClampedToZeroAndSignedFlagCleared) {
    PipelineRig rig(4, 1, 8, 1, 1);
    rig.reader.clamp = true;
    rig.bitmapFlags = BITMAP_SIGNED;
    ASSERT_EQ(rig.prepare(), FLT_OK);
    EXPECT_EQ(rig.bitmap.bitmapFlags & BITMAP_SIGNED, 0u);
    EXPECT_EQ(rig.run({0x80, 0x7F, 0xFF, 0x01}, 4), (Bytes{0x00, 0x7F, 0x00, 0x01}));
}

TEST(RowPipelineTest, SignedBytesKeptWithoutClamp) {
    PipelineRig rig(4, 1, 8, 1, 1);
    rig.bitmapFlags = BITMAP_SIGNED;
    ASSERT_EQ(rig.prepare(), FLT_OK);
    EXPECT_EQ(rig.bitmap.bitmapFlags & BITMAP_SIGNED, BITMAP_SIGNED);
    EXPECT_EQ(rig.run({0x80, 0x7F, 0xFF, 0x01}, 4), (Bytes{0x80, 0x7F, 0xFF, 0x01}));
}

// Big-endian 16-bit samples reach the host least significant byte first;
// the sign of a 16-bit sample is its high byte's top bit only.
TEST(RowPipelineTest, BigEndianSixteenBitSwappedThenClamped) {
    struct Case {
        bool bigEndian, clamp;
        uint32_t options;
        Bytes expected;
    };
    const Bytes stored = {0x12, 0x84, 0x80, 0x01, 0x00, 0x80};
    const Case cases[] = {
        {true, false, 0, {0x84, 0x12, 0x01, 0x80, 0x80, 0x00}},
        {true, true, 0, {0x84, 0x12, 0x00, 0x00, 0x80, 0x00}},
        {false, true, 0, {0x00, 0x00, 0x80, 0x01, 0x00, 0x00}},
        // The caller swapped already (LZW before its predictor): not again.
        {true, false, RowPipeline::ROW_SAMPLES_SWAPPED, stored},
    };
    for (const Case& c : cases) {
        PipelineRig rig(3, 1, 16, 1, 1);
        rig.reader.bigEndian = c.bigEndian;
        rig.reader.clamp = c.clamp;
        ASSERT_EQ(rig.prepare(), FLT_OK);
        EXPECT_EQ(rig.run(stored, 6, c.options), c.expected)
            << "big-endian " << c.bigEndian << " clamp " << c.clamp;
    }
}

TEST(RowPipelineTest, TwelveBitRepackedOnlyForOneSample) {
    PipelineRig rig(3, 1, 12, 1, 1);
    ASSERT_EQ(rig.prepare(), FLT_OK);
    // S0 = 0xABC, S1 = 0x123, S2 = 0xDEA (stored with its second byte 0xA5).
    EXPECT_EQ(rig.run({0xAB, 0xC1, 0x23, 0xDE, 0xA5}, 5), (Bytes{0xBC, 0x3A, 0x12, 0xEA, 0xAD}));

    // RGB 4-4-4 (12 bits a pixel in three samples) is not 12-bit data.
    PipelineRig rgb(2, 1, 4, 3, 2);
    ASSERT_EQ(rgb.prepare(), FLT_OK);
    EXPECT_EQ(rgb.run({0xAB, 0xC1, 0x23}, 3), (Bytes{0xAB, 0xC1, 0x23}));
}

TEST(RowPipelineTest, TwelveBitRepackSample) {
    // Every pair read back as a little-endian 24-bit number is S0 + S1·4096.
    Bytes row;
    std::vector<uint32_t> samples;
    for (uint32_t i = 0; i < 64; ++i) samples.push_back((i * 2654435761u) >> 20);
    for (size_t i = 0; i < samples.size(); i += 2) {
        row.push_back(uint8_t(samples[i] >> 4));
        row.push_back(uint8_t((samples[i] & 15) << 4 | samples[i + 1] >> 8));
        row.push_back(uint8_t(samples[i + 1]));
    }
    repackTwelveBit(row.data(), uint32_t(samples.size()));
    for (size_t i = 0; i < samples.size(); i += 2) {
        const uint8_t* p = &row[i / 2 * 3];
        const uint32_t packed = p[0] | p[1] << 8 | p[2] << 16;
        ASSERT_EQ(packed, samples[i] + samples[i + 1] * 4096) << "pair " << i / 2;
    }
}

TEST(RowPipelineTest, SignedYcbcrForcesClamp) {
    PipelineRig rig(2, 2, 8, 3, 6, 24);
    rig.d.ycbcrSubsampleH = 2;
    rig.d.flags = DESC_SIGNED;
    rig.bitmapFlags = BITMAP_SIGNED;
    rig.reader.rowBytes = 6;
    ASSERT_EQ(rig.prepare(), FLT_OK);
    EXPECT_TRUE(rig.pipe.clamps());
    EXPECT_EQ(rig.bitmap.bitmapFlags & BITMAP_SIGNED, 0u);
}

TEST(RowPipelineTest, CmykWithAlphaAndExtraSampleToRgba) {
    // C, M, Y, K, alpha, one more extra sample: the extra sample is skipped.
    PipelineRig rig(2, 1, 8, 6, 5, 32);
    rig.d.bitsPerPixel = 32;
    rig.d.extraBits = 8;
    ASSERT_EQ(rig.prepare(), FLT_OK);
    EXPECT_EQ(rig.run({0, 255, 0, 0, 0x11, 0x99, 0, 0, 0, 128, 0x22, 0x99}, 8),
              (Bytes{255, 0, 255, 0x11, 127, 127, 127, 0x22}));
}

// A host bitmap that is a plane bitmap: plane k starts at row k * H, even
// when rows per band do not divide ImageLength.
TEST(RowPipelineTest, PlanesStartAtTheirOwnRows) {
    PipelineRig rig(1, 5, 8, 3, 2, 8);
    rig.d.planarConfig = 2;
    rig.reader.plan = planLoad(rig.d);
    rig.d.rowsPerStrip = 2;
    ASSERT_EQ(rig.prepare(15), FLT_OK);
    EXPECT_EQ(rig.pipe.storedRowBytes(), 1u);
    std::vector<int32_t> planeEnds;
    for (uint8_t i = 0; i < 15 && !rig.pipe.finished(); ++i) {
        ASSERT_EQ(rig.pipe.processRow(Bytes{i}.data(), 0, 0), FLT_OK);
        if (rig.pipe.planeEnded()) planeEnds.push_back(i);
    }
    EXPECT_TRUE(rig.pipe.finished());
    EXPECT_EQ(planeEnds, (std::vector<int32_t>{4, 9, 14}));
    for (int32_t r = 0; r < 15; ++r) EXPECT_EQ(rig.rows.row(r)[0], r) << "row " << r;
    EXPECT_EQ(rig.rows.problems(), "");
}

}  // namespace
}  // namespace testkit
