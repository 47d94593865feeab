// The Modified Huffman codec against libtiff's CCITT RLE (Compression 2):
// libtiff codes, we decode; we code, libtiff decodes; and both coders give
// the same bytes for the same picture.
#include <gtest/gtest.h>

#include "host/byte_range.h"
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/modified_huffman.h"
#include "codec/reverse_bits.h"
#include "host/host_kernel.h"
#include "support/bilevel_pictures.h"

namespace {

using namespace testing_bilevel;

// The process id keeps test processes that run at the same time from sharing a file. Within one
// process the tag tells files apart, and a name can be used again once its TempFile is gone.
std::string tempPath(const std::string& tag) {
    return (std::filesystem::temp_directory_path() /
            ("mh_diff_" + std::to_string(getpid()) + "_" + tag + ".tif"))
        .string();
}

// Holds just a name: the file appears when a test opens the path for writing, and the destructor
// deletes it. The TIFF must be written and read while this object is in scope.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& tag) : path(tempPath(tag)) {}
    ~TempFile() { std::remove(path.c_str()); }
};

// Shared by the pages libtiff codes and the pages that take our raw strips, so both kinds of file
// describe their data alike. Under MINISWHITE a zero bit is white.
void setBilevelTags(TIFF* tif, const Picture& pic, uint32_t rowsPerStrip, uint16_t fillOrder) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, pic.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, pic.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, fillOrder);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// libtiff codes the picture.
void writeWithLibtiff(const std::string& path, const Picture& pic, uint32_t rowsPerStrip,
                      uint16_t fillOrder) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    setBilevelTags(tif, pic, rowsPerStrip, fillOrder);
    std::vector<uint8_t> row(pic.rowBytes);
    for (uint32_t y = 0; y < pic.height; ++y) {
        // The scanline call wants a writable buffer while the picture is const, so each row goes
        // through a copy.
        std::copy(pic.row(y), pic.row(y) + pic.rowBytes, row.begin());
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
    TIFFClose(tif);
}

// Returns the strips as stored, still coded and in the file's own bit order. Data with FillOrder 2
// therefore has to be reversed before our decoder sees it.
std::vector<std::vector<uint8_t>> readRawStrips(const std::string& path) {
    std::vector<std::vector<uint8_t>> strips;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    if (!tif) return strips;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        std::vector<uint8_t> strip(TIFFRawStripSize(tif, s));
        tmsize_t got = TIFFReadRawStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
        // A failed read returns a negative count and becomes an empty strip. The list keeps one
        // entry per strip, so the later ones still match their rows, and the failure shows when
        // the strip is decoded or compared.
        strip.resize(got < 0 ? 0 : static_cast<size_t>(got));
        strips.push_back(std::move(strip));
    }
    TIFFClose(tif);
    return strips;
}

// libtiff decodes the page.
Picture readWithLibtiff(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    // ASSERT cannot be used in a function that returns a value, so the failure is noted above and
    // an empty picture goes back to the caller.
    if (!tif) return Picture(0, 0);
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    Picture pic(width, height);
    for (uint32_t y = 0; y < height; ++y) EXPECT_EQ(TIFFReadScanline(tif, pic.row(y), y, 0), 1);
    TIFFClose(tif);
    return pic;
}

// Our decoder over whole strips of rowsPerStrip rows.
Picture decodeStrips(const std::vector<std::vector<uint8_t>>& strips, uint32_t width,
                     uint32_t height, uint32_t rowsPerStrip, bool reversed) {
    // One decoder serves all strips. For each strip it gets a new input, a new output row and a
    // new byte count, while the row size and width stay as set here.
    Picture pic(width, height);
    MhDecoder decoder{};
    EXPECT_EQ(mhDecoderInit(decoder), FLT_OK);
    decoder.rowBytes = pic.rowBytes;
    decoder.rowWidth = width;
    ThreadContext context{};
    for (size_t s = 0; s < strips.size(); ++s) {
        uint32_t first = static_cast<uint32_t>(s) * rowsPerStrip;
        // The last strip may be shorter: 120 rows in strips of 16 make seven full strips and one
        // of 8 rows. There must be no more strips than the height calls for, since height - first
        // is unsigned and would wrap.
        uint32_t rows = std::min(rowsPerStrip, height - first);
        // A copy, because the bits are reversed in place and the caller's strips are const.
        std::vector<uint8_t> strip = strips[s];
        if (reversed) reverseBits(strip.data(), static_cast<uint32_t>(strip.size()));
        decoder.input = strip.data();
        decoder.outRows = pic.row(first);
        context.mode = 0;  // whole strips
        context.byteCount = static_cast<uint32_t>(strip.size());
        EXPECT_EQ(mhDecodeRows(decoder, rows, context), static_cast<int32_t>(rows)) << "strip " << s;
    }
    mhDecoderRelease(decoder);
    return pic;
}

struct PageCase {
    Pattern pattern;
    uint32_t width;
    uint32_t height;
    uint32_t rowsPerStrip;
};

// The widths are chosen for the code words they need. An all-white or all-black row of 2625 pixels
// is one run of 2560 + 64 + 1, so it takes two make-up words and a terminating one. Widths such as
// 1, 9, 333 and 1001 end inside a byte and test the padding.
const PageCase kPages[] = {
    {Pattern::Text, 2480, 300, 300},     {Pattern::Text, 1728, 120, 16},
    {Pattern::RandomRuns, 2560, 40, 7},  {Pattern::RandomRuns, 9000, 12, 5},
    {Pattern::RandomBits, 333, 30, 8},   {Pattern::AlternatingPixels, 1001, 10, 3},
    {Pattern::AlternatingBytes, 64, 9, 9}, {Pattern::White, 2625, 4, 1},
    {Pattern::Black, 2625, 4, 2},        {Pattern::RandomRuns, 1, 17, 17},
    {Pattern::RandomBits, 9, 50, 50},
};

// Also becomes part of a file name through TempFile, so it must hold no character that a path
// cannot take.
std::string caseName(const PageCase& c) {
    return std::string(patternName(c.pattern)) + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height) + "_rps" + std::to_string(c.rowsPerStrip);
}

TEST(MhDifferential, WeDecodeWhatLibtiffCodes) {
    for (const PageCase& c : kPages) {
        for (uint16_t fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
            SCOPED_TRACE(caseName(c) + " fill " + std::to_string(fillOrder));
            Picture pic = makePicture(c.pattern, c.width, c.height, c.width + c.height);
            TempFile file(caseName(c));
            writeWithLibtiff(file.path, pic, c.rowsPerStrip, fillOrder);
            Picture ours = decodeStrips(readRawStrips(file.path), c.width, c.height,
                                        c.rowsPerStrip, fillOrder == FILLORDER_LSB2MSB);
            // Compared with the picture that went in, not with libtiff's decoding of it. Using ==
            // inside EXPECT_TRUE keeps a failure from printing both pictures byte by byte.
            EXPECT_TRUE(ours.bits == pic.bits);
        }
    }
}

// Both coders follow the same rules (make-up words 2560 at a time, then the
// largest that fits; rows padded to bytes), so their strips are identical.
TEST(MhDifferential, OurCodingIsLibtiffsCodingByteForByte) {
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(caseName(c));
        Picture pic = makePicture(c.pattern, c.width, c.height, c.width * 3 + c.height);
        TempFile file(caseName(c));
        // With as many rows per strip as the picture has, libtiff writes a single strip, which can
        // be compared with our coding of the whole picture. Strips of fewer rows would have to be
        // joined first.
        writeWithLibtiff(file.path, pic, c.height, FILLORDER_MSB2LSB);
        std::vector<std::vector<uint8_t>> strips = readRawStrips(file.path);
        ASSERT_EQ(strips.size(), 1u);
        EXPECT_TRUE(strips[0] == encodePicture(pic).bytes);
    }
}

// Our strips, one row each as the save path writes them, decoded by libtiff.
TEST(MhDifferential, LibtiffDecodesWhatWeCode) {
    for (const PageCase& c : kPages) {
        for (uint32_t polarity : {0u, 1u}) {
            SCOPED_TRACE(caseName(c) + " polarity " + std::to_string(polarity));
            Picture pic = makePicture(c.pattern, c.width, c.height, c.width + 7 * c.height);
            CodedPicture coded = encodePicture(pic, polarity);  // inverted first for polarity 1
            TempFile file(caseName(c) + "_ours");
            TIFF* tif = TIFFOpen(file.path.c_str(), "w");
            ASSERT_NE(tif, nullptr);
            setBilevelTags(tif, pic, 1, FILLORDER_MSB2LSB);
            for (uint32_t y = 0; y < c.height; ++y) {
                // rowEnds[y] is the offset just past row y, so a row starts where the one before
                // ended and row 0 starts at 0. With ends 5 and 9, strip 1 is the 4 bytes from
                // offset 5. This works because each coded row fills whole bytes.
                size_t begin = y ? coded.rowEnds[y - 1] : 0;
                ASSERT_GE(TIFFWriteRawStrip(tif, y, coded.bytes.data() + begin,
                                            static_cast<tmsize_t>(coded.rowEnds[y] - begin)),
                          0);
            }
            TIFFClose(tif);
            EXPECT_TRUE(readWithLibtiff(file.path).bits == pic.bits);
        }
    }
}

// A one-strip page streamed from libtiff's file through the host kernel, as
// the page reader does: seek to the strip, fill a small buffer, decode one
// row per call while the decoder refills through a byte range, which puts
// FillOrder 2 bytes right as they arrive.
TEST(MhDifferential, StreamsALibtiffPageFromItsFile) {
    Picture pic = makePicture(Pattern::Text, 2480, 500, 77);
    for (uint16_t fillOrder : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
        TempFile file("stream" + std::to_string(fillOrder));
        writeWithLibtiff(file.path, pic, pic.height, fillOrder);
        uint64_t stripOffset = 0;
        {
            TIFF* tif = TIFFOpen(file.path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            uint64_t* offsets = nullptr;
            ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
            // The array belongs to libtiff and goes away with the handle, so the offset is copied
            // out before the file is closed.
            stripOffset = offsets[0];
            TIFFClose(tif);
        }
        const bool reversed = fillOrder == FILLORDER_LSB2MSB;
        // The picture must come out the same whatever the buffer size. The larger size is 32 times
        // the smaller, so the two runs refill at different places in the code stream.
        for (uint32_t size : {992u, 31744u}) {
            SCOPED_TRACE("fill order " + std::to_string(fillOrder) + ", buffer " +
                         std::to_string(size));
            int32_t handle = hostOpen(file.path.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
            ASSERT_GE(handle, 0);
            const uint32_t fileSize = uint32_t(std::filesystem::file_size(file.path));
            ByteRange range;
            range.attach(handle, fileSize);
            // The range is given the file's size and not the strip's byte count, so it is the
            // number of rows asked for that ends the decoding.
            range.select(uint32_t(stripOffset), fileSize);
            range.reverseBitOrder(reversed);
            std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
            ThreadContext context{};
            context.buffer = buffer.get();
            context.bufferSize = size;
            // The first filling is done here, and the count that was read tells the decoder how
            // much input it has. Later fillings go through decoder.source into the same buffer.
            // Bit reversal must be set before this call, or the first bytes would arrive
            // unreversed.
            context.byteCount = range.take(buffer.get(), size);
            // Unlike the 0 in decodeStrips(), this mode lets the decoder fetch more input when the
            // buffer runs out.
            context.mode = 1;
            MhDecoder decoder{};
            decoder.source = &range;
            ASSERT_EQ(mhDecoderInit(decoder), FLT_OK);
            Picture ours(pic.width, pic.height);
            // Set once before the loop. The decoder and the context carry the position in the
            // input from one call to the next, and just the output row changes. Setting the input
            // again for each row would go back to the start of the buffer.
            decoder.input = buffer.get();
            decoder.rowBytes = pic.rowBytes;
            decoder.rowWidth = pic.width;
            for (uint32_t y = 0; y < pic.height; ++y) {
                decoder.outRows = ours.row(y);
                ASSERT_EQ(mhDecodeRows(decoder, 1, context), 1) << "row " << y;
            }
            mhDecoderRelease(decoder);
            hostClose(handle);
            EXPECT_TRUE(ours.bits == pic.bits);
        }
    }
}

// A Modified Huffman page written by another program.
TEST(MhDifferential, CorpusPageDecodesAsLibtiffDecodesIt) {
    std::string path = std::string(TEST_CORPUS_DIR) + "/pillow/compression.tif";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not present";
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t compression = 0, fillOrder = FILLORDER_MSB2LSB;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    // The defaulted calls supply a value when the file lacks the tag. For RowsPerStrip that is the
    // largest 32-bit number, meaning one strip for the whole page, which is why it is cut to the
    // height further down.
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFClose(tif);
    ASSERT_EQ(compression, COMPRESSION_CCITTRLE);
    // No source picture exists for this file, so libtiff's own decoding serves as the expected
    // result.
    Picture expected = readWithLibtiff(path);
    Picture ours = decodeStrips(readRawStrips(path), width, height,
                                std::min(rowsPerStrip, height), fillOrder == FILLORDER_LSB2MSB);
    EXPECT_TRUE(ours.bits == expected.bits);
}

}  // namespace
