/*
 * Turns raw pixel rows into compressed strips and builds a complete TIFF around them. An image
 * goes through lzwStrip or packBitsStrips first; encodedPageFile then wraps the finished strips in
 * tags. It compresses nothing itself, so its compression and rowsPerStrip must match how the
 * strips were made.
 */
#include "support/encoded_pages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "save/lzw_encoder.h"
#include "save/packbits_encoder.h"
#include "support/tiff_builder.h"
#include "tiff/tiff_codes.h"

namespace testkit {

namespace {

// The context is the Bytes vector that lzwStrip placed in the ByteSink; each block the encoder
// hands over is appended to it.
Status appendToVector(void* context, const uint8_t* bytes, uint32_t count) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), bytes, bytes + count);
    return FLT_OK;
}

}  // namespace

Bytes lzwStrip(const Bytes& image, size_t rowBytes) {
    Bytes strip;
    LzwParameters params;
    params.sink = ByteSink{&appendToVector, &strip};
    EXPECT_EQ(lzwAllocateOutput(params), FLT_OK);
    LzwWriterState* state = nullptr;
    EXPECT_EQ(lzwStart(params, &state), FLT_OK);
    // Each call takes a full rowBytes, so the image must hold whole rows.
    for (size_t at = 0; at < image.size(); at += rowBytes)
        EXPECT_EQ(lzwCompressBytes(params, image.data() + at, uint32_t(rowBytes), *state), FLT_OK);
    EXPECT_EQ(lzwFinish(params, *state), FLT_OK);
    lzwReleaseEncoder(state);
    lzwReleaseOutput(params);
    return strip;
}

std::vector<Bytes> packBitsStrips(const Bytes& image, size_t rowBytes, size_t rowsPerStrip) {
    std::vector<Bytes> strips;
    const size_t stripBytes = rowBytes * rowsPerStrip;
    for (size_t at = 0; at < image.size(); at += stripBytes) {
        // The last strip may be shorter: 10 rows at 4 per strip give strips of 4, 4 and 2.
        const size_t rows = std::min(rowsPerStrip, (image.size() - at) / rowBytes);
        // Room for the worst case of each row; the resize below cuts the strip to what was
        // written.
        Bytes strip(rows * packBitsBound(rowBytes));
        uint8_t* position = strip.data();
        for (size_t r = 0; r < rows; ++r)
            EXPECT_TRUE(packBitsEncodeRow(&position, strip.data() + strip.size(),
                                          image.data() + at + r * rowBytes, uint32_t(rowBytes)));
        strip.resize(size_t(position - strip.data()));
        strips.push_back(strip);
    }
    return strips;
}

Bytes encodedPageFile(const EncodedPage& g, uint16_t compression, uint32_t rowsPerStrip,
                      const std::vector<Bytes>& strips) {
    TiffBuilder builder;
    StripPage page;
    page.width = g.width;
    page.height = g.height;
    page.bitsPerSample = g.bits;
    page.samplesPerPixel = g.samples;
    page.photometric = g.photometric;
    page.compression = compression;
    page.rowsPerStrip = rowsPerStrip;
    page.strips = strips;
    IfdBuilder& ifd = addStripPage(builder, page);
    if (g.samples == 4) ifd.add(tiff::kExtraSamples, Type::Short, {2});
    if (g.photometric == tiff::kPalette) {
        std::vector<Value> map;
        // Scattered but repeatable 16-bit values: entry 1 is 2053, entry 32 is 65696 & 0xFFFF =
        // 160.
        for (uint32_t i = 0; i < 3u << g.bits; ++i) map.push_back((i * 2053u) & 0xFFFF);
        ifd.add(tiff::kColorMap, Type::Short, map);
    }
    return builder.build();
}

}  // namespace testkit
