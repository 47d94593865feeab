// The encoders against libtiff: our LZW strips and PackBits strips wrapped
// in TIFF files and decoded by libtiff without a message and loaded by
// fltLoad, pixels compared,
// on noise, runs, rows like photographs and the photographs of the corpus;
// and our LZW code stream beside the one libtiff's encoder writes for the
// same bytes.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "save/lzw_encoder.h"
#include "save/packbits_encoder.h"
#include "support/encoder_rows.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"
#include "support_libtiff/compressed_pages.h"
#include "support_libtiff/libtiff_layouts.h"

namespace testkit {
namespace {

constexpr uint16_t kLzw = 5;
constexpr uint16_t kPackBits = 32773;

// ---- Our encoders over a whole image ----

Status appendToVector(void* context, const uint8_t* bytes, uint32_t count) {
    // The context is the Bytes that lzwStrip puts in its sink. Appending reports no failure, so a
    // bad status in lzwStrip comes from the encoder.
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), bytes, bytes + count);
    return FLT_OK;
}

// One LZW strip of the image, fed row by row as the save driver feeds it.
Bytes lzwStrip(const Bytes& image, size_t rowBytes) {
    Bytes strip;
    LzwParameters params;
    // The sink holds the address of strip, which must therefore outlive the encoding.
    params.sink = ByteSink{&appendToVector, &strip};
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(lzwAllocateOutput(params), FLT_OK);
    LzwWriterState* state = nullptr;
    EXPECT_EQ(lzwStart(params, &state), FLT_OK);
    for (size_t at = 0; at < image.size(); at += rowBytes)
        EXPECT_EQ(lzwCompressBytes(params, image.data() + at, uint32_t(rowBytes), *state), FLT_OK);
    // The code for the last string can go out only once the input is known to have ended, so this
    // comes before the releases and the return.
    EXPECT_EQ(lzwFinish(params, *state), FLT_OK);
    lzwReleaseEncoder(state);
    lzwReleaseOutput(params);
    return strip;
}

// PackBits strips of rowsPerStrip rows, each row packed by itself.
std::vector<Bytes> packBitsStrips(const Bytes& image, size_t rowBytes, size_t rowsPerStrip) {
    std::vector<Bytes> strips;
    const size_t stripBytes = rowBytes * rowsPerStrip;
    for (size_t at = 0; at < image.size(); at += stripBytes) {
        // The last strip takes the rows left over: 130 rows in strips of 7 give 18 full strips and
        // one of 4 rows.
        const size_t rows = std::min(rowsPerStrip, (image.size() - at) / rowBytes);
        // Sized for the worst case of every row, then cut below to what the encoder wrote. The
        // encoder also gets the buffer's end as its limit.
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

// ---- libtiff as the reader ----

std::string& libtiffMessages() {
    // The libtiff handlers used here get no context pointer, so the text has to be reachable from
    // a plain function.
    static std::string text;
    return text;
}

void collectMessage(const char* module, const char* format, va_list args) {
    // A longer message is cut to 511 characters, which still makes the text non-empty.
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    libtiffMessages() += std::string(module ? module : "") + ": " + buffer + "\n";
}

// While alive, libtiff's errors and warnings are collected.
class MessageCapture {
public:
    MessageCapture() {
        // All captures share one text, so a new one discards what an earlier one collected.
        libtiffMessages().clear();
        error_ = TIFFSetErrorHandler(&collectMessage);
        warning_ = TIFFSetWarningHandler(&collectMessage);
    }
    ~MessageCapture() {
        // The earlier handlers come back even when an ASSERT leaves the test function early.
        TIFFSetErrorHandler(error_);
        TIFFSetWarningHandler(warning_);
    }
    const std::string& text() const { return libtiffMessages(); }

private:
    TIFFErrorHandler error_;
    TIFFErrorHandler warning_;
};

struct Geometry {
    std::string name;
    uint32_t width;
    uint32_t height;
    uint16_t bits;
    uint16_t samples;
    uint16_t photometric;
    // Rows are padded to whole bytes: 255 pixels of 4 bits are 1020 bits, so (1020 + 7) / 8 = 128
    // bytes.
    size_t rowBytes() const { return (size_t(width) * bits * samples + 7) / 8; }
};

// The strips in a file of their own, decoded strip by strip by libtiff
// (the image, and no message from libtiff) and loaded by the module.
void expectDecodedByBoth(const Geometry& g, uint16_t compression, uint32_t rowsPerStrip,
                          const std::vector<Bytes>& strips, const Bytes& image) {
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
    // RGB has three colour samples, so the fourth is declared as an extra one, unassociated alpha.
    if (g.samples == 4) ifd.add(338, Type::Short, {2});
    if (g.photometric == 3) {
        std::vector<Value> map;
        // The map holds all reds, then greens, then blues: 48 entries for 4 bits. The mask keeps
        // them in 16 bits, entry 32 becoming 65696 - 65536 = 160.
        for (uint32_t i = 0; i < 3u << g.bits; ++i) map.push_back((i * 2053u) & 0xFFFF);
        ifd.add(320, Type::Short, map);
    }
    TempFile file(builder.build());

    // Stands before the open, so that messages about the directory are collected too.
    MessageCapture messages;
    TIFF* t = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(t, nullptr) << messages.text();
    Bytes decoded(image.size());
    const size_t stripBytes = g.rowBytes() * rowsPerStrip;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        const size_t at = s * stripBytes;
        // Strips are decoded side by side into one buffer, and the last request is limited to the
        // bytes that remain in it.
        const tmsize_t got = TIFFReadEncodedStrip(t, s, decoded.data() + at,
                                                  tmsize_t(std::min(stripBytes, image.size() - at)));
        // A failed read returns -1, which as size_t is a huge number and so fails here as well.
        EXPECT_EQ(size_t(got), std::min(stripBytes, image.size() - at)) << "strip " << s;
    }
    TIFFClose(t);
    // Checked after the close, so that its messages count too.
    EXPECT_EQ(messages.text(), "");
    EXPECT_TRUE(decoded == image) << g.name << ": libtiff decodes other samples";
    expectLoadedRows(file.path(), g.width, g.height, int32_t(g.bits * g.samples), image);
}

std::vector<std::pair<Geometry, Bytes>> imagesToEncode() {
    std::vector<std::pair<Geometry, Bytes>> images;
    auto add = [&](Geometry g, Bytes pixels) {
        // Makes the pixels exactly height rows long, by cutting or by adding zeros, since the
        // encoders' loops step through whole rows.
        pixels.resize(g.rowBytes() * g.height);
        images.emplace_back(g, pixels);
    };
    add({"rgb8 photo-like", 1021, 67, 8, 3, 2}, photoLikeBytes(1021, 67, 3, 1));
    add({"gray8 noise", 517, 130, 8, 1, 1}, noiseBytes(517 * 130, 2));
    add({"gray8 runs and pairs", 999, 77, 8, 1, 1}, mixedBytes(999 * 77, 3));
    add({"rgba8 photo-like", 300, 41, 8, 4, 2}, photoLikeBytes(300, 41, 4, 4));
    // 400 samples of 16 bits make rows of 800 bytes, so the picture is made as 800 one-byte
    // columns.
    add({"gray16 photo-like", 400, 50, 16, 1, 1}, photoLikeBytes(800, 50, 1, 5));
    add({"palette4 runs", 255, 33, 4, 1, 3}, mixedBytes(128 * 33, 6));
    add({"bilevel runs", 1001, 50, 1, 1, 0}, mixedBytes(126 * 50, 7));
    // Equal bytes make the LZW strings longer and longer, on across the ends of rows.
    add({"gray8 zeros", 4000, 700, 8, 1, 1}, Bytes(4000 * 700, 0));
    // The photographs of the corpus, as libtiff decodes them.
    for (const char* name : {"pillow/hopper.tif", "libtiff/rgb-3c-8b.tiff",
                             "libtiff/minisblack-1c-8b.tiff", "libtiff/rgb-3c-16b.tiff"}) {
        LibtiffPage photo;
        const std::string path = std::string(TEST_CORPUS_DIR) + "/" + name;
        // Without the corpus the generated images above are still tested.
        if (!std::filesystem::exists(path)) continue;  // no corpus here
        EXPECT_TRUE(readLibtiffPage(path, 1, photo, false)) << path;
        const LibtiffTags& t = photo.tags;
        add({name, t.width, t.height, t.bitsPerSample, t.samplesPerPixel, t.photometric},
            photo.samples);
    }
    return images;
}

TEST(EncodersWithLibtiff, LibtiffAndTheModuleDecodeOurLzwStrips) {
    for (const auto& [g, image] : imagesToEncode()) {
        SCOPED_TRACE(g.name);
        // The whole image is one strip, as lzwStrip makes a single code stream.
        expectDecodedByBoth(g, kLzw, g.height, {lzwStrip(image, g.rowBytes())}, image);
    }
}

TEST(EncodersWithLibtiff, LibtiffAndTheModuleDecodeOurPackBitsStrips) {
    for (const auto& [g, image] : imagesToEncode()) {
        SCOPED_TRACE(g.name);
        // One row per strip, strips whose last one is often shorter (67 rows give 9 of 7 and one
        // of 4), and the whole image in one strip.
        for (uint32_t rowsPerStrip : {1u, 7u, g.height}) {
            expectDecodedByBoth(g, kPackBits, rowsPerStrip,
                                 packBitsStrips(image, g.rowBytes(), rowsPerStrip), image);
        }
    }
}

// libtiff's encoder follows the same algorithm (table, widths, ratio
// checks), so for one strip its code stream is ours byte for byte.
TEST(EncodersWithLibtiff, OurLzwStreamIsTheOneLibtiffWrites) {
    for (const auto& [g, image] : imagesToEncode()) {
        SCOPED_TRACE(g.name);
        TempFile file;
        {
            TIFF* t = TIFFOpen(file.c_str(), "w");
            ASSERT_NE(t, nullptr);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, g.width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, g.height);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, g.bits);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, g.samples);
            // A palette page would need a colour map. The LZW codes depend only on the sample
            // bytes, so it is written as gray instead.
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, g.photometric == 3 ? 1 : g.photometric);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            // One strip for the whole image, so that libtiff's encoder sees the same run of bytes
            // as lzwStrip.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, g.height);
            if (g.samples == 4) {
                const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
                TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
            }
            // libtiff takes a non-const buffer and may change it in place, while image is still
            // needed for the comparison.
            Bytes copy(image);
            ASSERT_GE(TIFFWriteEncodedStrip(t, 0, copy.data(), tmsize_t(copy.size())), 0);
            // Closing writes the directory, without which the file could not be opened for reading
            // below.
            TIFFClose(t);
        }
        TIFF* t = TIFFOpen(file.c_str(), "r");
        ASSERT_NE(t, nullptr);
        // The raw strip is the code stream as stored, not decoded, and its size is the strip's
        // byte count in the file.
        Bytes theirs(TIFFRawStripSize(t, 0));
        ASSERT_EQ(TIFFReadRawStrip(t, 0, theirs.data(), tmsize_t(theirs.size())),
                  tmsize_t(theirs.size()));
        TIFFClose(t);
        EXPECT_TRUE(lzwStrip(image, g.rowBytes()) == theirs) << "streams differ";
    }
}

}  // namespace
}  // namespace testkit
