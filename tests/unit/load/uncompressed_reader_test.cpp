// The uncompressed reader driven directly through a PageReader on built
// files: strips and pad bytes, the single-strip straight read, tiles with
// partial edge tiles, clip rows, YCbCr row groups, FillOrder, byte order,
// signed samples and the callback's answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codec/colour_conversions.h"
#include "codec/reverse_bits.h"
#include "frame/entry_points.h"
#include "host/host_kernel.h"
#include "load/page_reader.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"
#include "unit/tiff/tiff_file.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

// The page of a built file interpreted as the load driver interprets it,
// a host bitmap for it and a PageReader that delivers into a RowCollector.
class ReaderRig {
public:
    // bits 0: the page's own bits per pixel.
    explicit ReaderRig(const TiffBuilder& builder, int32_t bits = 0) : tiff_(builder) {
        EXPECT_EQ(tiff_.headerStatus, FLT_OK);
        EXPECT_EQ(tiff_.interpret(InterpretMode::Full), 1);
        ImageDescriptor& d = tiff_.descriptor;
        EXPECT_EQ(hostInitBitmap(&bitmap, d.width, d.height, bits ? bits : d.bitsPerPixel), 1);
        allocated_ = hostAllocBitmap(&bitmap, 1) == 1;
        EXPECT_TRUE(allocated_);
        rows.reset(bitmap);
        reader.handle = tiff_.stream.handle;
        reader.fileSize = tiff_.stream.endPos;
        reader.callbackContext = &rows;
        reader.target = &bitmap;
        reader.callback = &RowCollector::callback;
        reader.descriptor = &d;
        reader.plan = planLoad(d);
        const uint64_t w = uint32_t(d.tileWidth);
        if (d.photometric == 6) {
            const uint64_t h = uint32_t(d.ycbcrSubsampleH), v = uint32_t(d.ycbcrSubsampleV);
            reader.rowBytes = uint32_t((w + h - 1) / h * (h * v + 2));
        } else {
            reader.rowBytes = uint32_t((w * uint32_t(d.totalBits) + 7) / 8);
        }
        reader.stripOffsets = d.stripOffsets;
        reader.stripByteCounts = d.stripByteCounts;
        reader.bigEndian = tiff_.stream.bigEndian();
        reader.clamp = (d.flags & DESC_SIGNED) != 0;
    }
    ~ReaderRig() {
        if (allocated_) hostFreeBitmap(&bitmap);
    }

    ReaderRig& clipRows(int32_t top, int32_t bottom) {
        reader.clip = true;
        reader.clipTop = top;
        reader.clipBottom = bottom;
        return *this;
    }
    // As the driver runs a reader: once the page is found loadable.
    Status run() {
        const Status loadable = checkLoadable(*reader.descriptor, reader.plan, bitmap);
        return loadable != FLT_OK ? loadable : readUncompressed(reader);
    }
    ImageDescriptor& descriptor() { return tiff_.descriptor; }
    // The delivered rows, each cut to n bytes.
    Bytes image(size_t n) const { return rows.packedRows(n); }

    HostBitmap bitmap{};
    RowCollector rows;
    PageReader reader{};

private:
    OpenedTiff tiff_;
    bool allocated_ = false;
};

// (first row, row count, flags) of every delivery.
struct Delivery {
    int32_t first, count;
    uint32_t flags;
    bool operator==(const Delivery&) const = default;
};
std::vector<Delivery> deliveries(const RowCollector& rows) {
    std::vector<Delivery> out;
    for (const RowDelivery& d : rows.deliveries()) out.push_back({d.firstRow, d.rowCount, d.flags});
    return out;
}
void PrintTo(const Delivery& d, std::ostream* out) {
    *out << "{" << d.first << ", " << d.count << ", 0x" << std::hex << d.flags << std::dec << "}";
}

Bytes slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + ptrdiff_t(from), b.begin() + ptrdiff_t(from + n));
}

// A gray page of the given strips (one blob each).
TiffBuilder& grayStrips(TiffBuilder& b, uint32_t width, uint32_t height, uint32_t rowsPerStrip,
                        std::vector<Bytes> strips, uint16_t bits = 8) {
    StripPage page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = bits;
    page.rowsPerStrip = rowsPerStrip;
    page.strips = std::move(strips);
    addStripPage(b, page);
    return b;
}

TEST(UncompressedReaderTest, StripsRowByRowWithFlags) {
    const Bytes pixels = patternBytes(5 * 7, 3);
    TiffBuilder b;
    grayStrips(b, 5, 7, 3, {slice(pixels, 0, 15), slice(pixels, 15, 15), slice(pixels, 30, 5)});
    ReaderRig rig(b);
    ASSERT_EQ(rig.run(), FLT_OK);
    EXPECT_EQ(rig.image(5), pixels);
    EXPECT_EQ(rig.rows.problems(), "");
    ASSERT_EQ(rig.rows.deliveries().size(), 7u);
    EXPECT_EQ(rig.rows.deliveries()[0].flags, uint32_t(ROW_ALWAYS | ROW_FIRST));
    EXPECT_EQ(rig.rows.deliveries()[3].flags, uint32_t(ROW_ALWAYS));
    EXPECT_EQ(rig.rows.deliveries()[6].flags, uint32_t(ROW_ALWAYS | ROW_LAST));
}

// Strip 0 holds two rows of 3 bytes and a pad byte: the next band starts at
// strip 1, not at the pad byte.
TEST(UncompressedReaderTest, PadByteAtStripEndDoesNotShiftNextBand) {
    const Bytes pixels = patternBytes(3 * 4, 5);
    Bytes first = slice(pixels, 0, 6);
    first.push_back(0xEE);
    TiffBuilder b;
    grayStrips(b, 3, 4, 2, {first, slice(pixels, 6, 6)});
    ReaderRig rig(b);
    ASSERT_EQ(rig.run(), FLT_OK);
    EXPECT_EQ(rig.image(3), pixels);
}

// One strip whose byte count is far too small is read straight through.
TEST(UncompressedReaderTest, SingleStripIgnoresTooSmallByteCount) {
    const Bytes pixels = patternBytes(6 * 9, 7);
    TiffBuilder b;
    const BlobRef strip = b.addBlob(pixels);
    IfdBuilder& ifd = grayStrips(b, 6, 9, 0, {Bytes{1}}).ifd(0);
    ifd.set(273, Type::Long, {strip}).set(279, Type::Long, {1});
    ReaderRig rig(b);
    ASSERT_EQ(rig.run(), FLT_OK);
    EXPECT_EQ(rig.image(6), pixels);
}

// Data that ends early is not an error: every row is delivered, the rows
// after the end keep what the line buffer held.
TEST(UncompressedReaderTest, TruncatedStripsStillDeliverEveryRow) {
    const Bytes pixels = patternBytes(4 * 6, 9);
    TiffBuilder b;
    grayStrips(b, 4, 6, 2, {slice(pixels, 0, 8), slice(pixels, 8, 3)});  // third strip missing
    ReaderRig rig(b);
    ASSERT_EQ(rig.run(), FLT_OK);
    EXPECT_EQ(rig.rows.problems(), "");
    const Bytes image = rig.image(4);
    EXPECT_EQ(slice(image, 0, 11), slice(pixels, 0, 11));
}

TEST(UncompressedReaderTest, BigEndianSixteenBitArrivesLittleEndian) {
    struct Case {
        uint16_t samples, extra;
        int32_t hostBits;
    };
    // Gray; RGBA; RGB with alpha and one more extra sample (dropped).
    for (const Case& c : {Case{1, 0, 16}, Case{4, 1, 64}, Case{5, 2, 64}}) {
        SCOPED_TRACE(std::to_string(c.samples) + " samples");
        const uint32_t width = 3, height = 2;
        std::vector<uint16_t> values;
        for (uint32_t i = 0; i < width * height * c.samples; ++i) values.push_back(uint16_t(0x8001 + i * 0x0102));
        TiffBuilder b(ByteOrder::Big);
        StripPage page;
        page.width = width;
        page.height = height;
        page.bitsPerSample = 16;
        page.samplesPerPixel = c.samples;
        page.photometric = c.samples == 1 ? 1 : 2;
        page.strips = {encodeShorts(ByteOrder::Big, values)};
        IfdBuilder& ifd = addStripPage(b, page);
        if (c.extra) ifd.add(338, Type::Short, std::vector<Value>(c.extra, 2));
        ReaderRig rig(b);
        ASSERT_EQ(rig.descriptor().bitsPerPixel, c.hostBits);
        ASSERT_EQ(rig.run(), FLT_OK);
        const uint32_t kept = c.samples == 5 ? 4 : c.samples;
        Bytes expected;
        for (uint32_t p = 0; p < width * height; ++p)
            for (uint32_t s = 0; s < kept; ++s) {
                const uint16_t v = values[p * c.samples + s];
                expected.push_back(uint8_t(v));
                expected.push_back(uint8_t(v >> 8));
            }
        EXPECT_EQ(rig.image(width * kept * 2), expected);
    }
}

TEST(UncompressedReaderTest, TwelveBitRepackedInEitherByteOrder) {
    // Samples 0xABC, 0x123, 0xDEA per row; 12-bit data is a byte stream, the
    // same in both byte orders.
    const Bytes row = {0xAB, 0xC1, 0x23, 0xDE, 0xA0};
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        TiffBuilder b(order);
        Bytes strip = row;
        strip.insert(strip.end(), row.begin(), row.end());
        grayStrips(b, 3, 2, 0, {strip}, 12);
        ReaderRig rig(b);
        ASSERT_EQ(rig.run(), FLT_OK);
        const Bytes expected = {0xBC, 0x3A, 0x12, 0xEA, 0xAD};
        EXPECT_EQ(slice(rig.image(5), 0, 5), expected);
        EXPECT_EQ(slice(rig.image(5), 5, 5), expected);
    }
}

TEST(UncompressedReaderTest, SignedBytesClampedOnlyWithClampFlag) {
    for (bool clamp : {true, false}) {
        TiffBuilder b;
        grayStrips(b, 4, 1, 0, {Bytes{0x80, 0x7F, 0xFF, 0x00}}).ifd(0).add(339, Type::Short, {2});
        ReaderRig rig(b);
        rig.bitmap.bitmapFlags |= BITMAP_SIGNED;
        rig.reader.clamp = clamp;
        ASSERT_EQ(rig.run(), FLT_OK);
        EXPECT_EQ(rig.image(4), clamp ? (Bytes{0x00, 0x7F, 0x00, 0x00}) : (Bytes{0x80, 0x7F, 0xFF, 0x00}));
        EXPECT_EQ((rig.bitmap.bitmapFlags & BITMAP_SIGNED) != 0, !clamp);
    }
}

TEST(UncompressedReaderTest, FillOrderTwoReversesEveryByte) {
    const Bytes pixels = patternBytes(2 * 5, 11);  // 16 x 5 pixels at 1 bit
    Bytes stored = pixels;
    reverseBits(stored.data(), uint32_t(stored.size()));
    TiffBuilder b;
    grayStrips(b, 16, 5, 2, {slice(stored, 0, 4), slice(stored, 4, 4), slice(stored, 8, 2)}, 1)
        .ifd(0)
        .add(266, Type::Short, {2});
    ReaderRig rig(b);
    ASSERT_EQ(rig.run(), FLT_OK);
    EXPECT_EQ(rig.image(2), pixels);
}

// A tiled gray page: tiles of tileW x tileL pixels, across then down, each
// a blob of its own; pixels beyond the image inside edge tiles are 0xEE.
TiffBuilder& tiledGray(TiffBuilder& b, const Bytes& pixels, uint32_t width, uint32_t height,
                       uint32_t tileW, uint32_t tileL) {
    std::vector<Value> offsets, counts;
    for (uint32_t ty = 0; ty < height; ty += tileL)
        for (uint32_t tx = 0; tx < width; tx += tileW) {
            Bytes tile;
            for (uint32_t y = ty; y < ty + tileL; ++y)
                for (uint32_t x = tx; x < tx + tileW; ++x)
                    tile.push_back(x < width && y < height ? pixels[y * width + x] : 0xEE);
            const BlobRef blob = b.addBlob(tile);
            offsets.push_back(blob);
            counts.push_back(Value::sizeOf(blob));
        }
    IfdBuilder& ifd = b.addIfd();
    ifd.add(256, Type::Short, {width}).add(257, Type::Short, {height});
    ifd.add(258, Type::Short, {8}).add(259, Type::Short, {1}).add(262, Type::Short, {1});
    ifd.add(277, Type::Short, {1});
    ifd.add(322, Type::Short, {tileW}).add(323, Type::Short, {tileL});
    ifd.add(324, Type::Long, offsets).add(325, Type::Long, counts);
    return b;
}

TEST(UncompressedReaderTest, TilesWithPartialEdgeTilesInBands) {
    const uint32_t width = 100, height = 40;
    const Bytes pixels = patternBytes(width * height, 13);
    TiffBuilder b;
    tiledGray(b, pixels, width, height, 16, 16);
    ReaderRig rig(b);
    ASSERT_EQ(rig.run(), FLT_OK);
    EXPECT_EQ(rig.image(width), pixels);
    EXPECT_EQ(deliveries(rig.rows),
              (std::vector<Delivery>{{0, 16, ROW_ALWAYS | ROW_FIRST},
                                     {16, 16, ROW_ALWAYS},
                                     {32, 8, ROW_ALWAYS | ROW_LAST}}));
}

// Tiles taller than the image: each tile still starts at its own offset.
TEST(UncompressedReaderTest, TilesTallerThanTheImage) {
    const uint32_t width = 40, height = 10;
    const Bytes pixels = patternBytes(width * height, 15);
    TiffBuilder b;
    tiledGray(b, pixels, width, height, 16, 16);
    ReaderRig rig(b);
    ASSERT_EQ(rig.run(), FLT_OK);
    EXPECT_EQ(rig.image(width), pixels);
    EXPECT_EQ(deliveries(rig.rows), (std::vector<Delivery>{{0, 10, ROW_ALWAYS | ROW_FIRST | ROW_LAST}}));
}

// A tile whose byte count is too small leaves its own lower rows short;
// every other tile still starts at its own offset.
TEST(UncompressedReaderTest, ShortTileDoesNotShiftTheOthers) {
    const uint32_t width = 48, height = 32;
    const Bytes pixels = patternBytes(width * height, 25);
    TiffBuilder b;
    tiledGray(b, pixels, width, height, 16, 16);
    b.ifd(0).set(325, Type::Long, {256, 100, 256, 256, 256, 256});
    ReaderRig rig(b);
    ASSERT_EQ(rig.run(), FLT_OK);
    const Bytes image = rig.image(width);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool shortPart = y < 16 && x >= 16 && x < 32 && (y * 16 + (x - 16)) >= 100;
            if (!shortPart) {
                ASSERT_EQ(image[y * width + x], pixels[y * width + x]) << x << ", " << y;
            }
        }
}

TEST(UncompressedReaderTest, ClipRowsDeliveredOneCallEach) {
    const uint32_t width = 7, height = 30;
    const Bytes pixels = patternBytes(width * height, 17);
    for (uint32_t rowsPerStrip : {0u, 4u}) {
        SCOPED_TRACE(rowsPerStrip ? "several strips" : "single strip");
        std::vector<Bytes> strips;
        const uint32_t rps = rowsPerStrip ? rowsPerStrip : height;
        for (uint32_t y = 0; y < height; y += rps)
            strips.push_back(slice(pixels, y * width, std::min(rps, height - y) * width));
        TiffBuilder b;
        grayStrips(b, width, height, rowsPerStrip, strips);
        ReaderRig rig(b);
        rig.clipRows(5, 15);
        ASSERT_EQ(rig.run(), FLT_OK);
        std::vector<Delivery> expected;
        for (int32_t r = 5; r < 15; ++r) expected.push_back({r, 1, ROW_ALWAYS});
        EXPECT_EQ(deliveries(rig.rows), expected);
        for (int32_t r = 5; r < 15; ++r)
            EXPECT_EQ(Bytes(rig.rows.row(r), rig.rows.row(r) + width), slice(pixels, r * width, width));
    }
}

TEST(UncompressedReaderTest, ClipRowsOfTiledPageKeepWholeBands) {
    const uint32_t width = 40, height = 48;
    const Bytes pixels = patternBytes(width * height, 19);
    TiffBuilder b;
    tiledGray(b, pixels, width, height, 16, 16);
    ReaderRig rig(b);
    rig.clipRows(20, 30);
    ASSERT_EQ(rig.run(), FLT_OK);
    for (int32_t r = 20; r < 30; ++r)
        EXPECT_EQ(Bytes(rig.rows.row(r), rig.rows.row(r) + width), slice(pixels, r * width, width)) << r;
}

// YCbCr of gray data units (Cb = Cr = 128): every pixel is its luma (green
// within the tables' rounding). Row groups of v rows go out in one call each.
TEST(UncompressedReaderTest, YcbcrRowGroups) {
    struct Case {
        uint32_t h, v;
    };
    for (const Case& c : {Case{2, 2}, Case{2, 1}, Case{4, 2}, Case{1, 1}}) {
        SCOPED_TRACE(std::to_string(c.h) + "x" + std::to_string(c.v));
        const uint32_t width = 7, height = 6;
        const uint32_t unitsAcross = (width + c.h - 1) / c.h;
        Bytes strip, expected(width * height * 3);
        for (uint32_t gy = 0; gy < height / c.v; ++gy)
            for (uint32_t u = 0; u < unitsAcross; ++u) {
                for (uint32_t j = 0; j < c.v; ++j)
                    for (uint32_t i = 0; i < c.h; ++i) {
                        const uint32_t x = u * c.h + i, y = gy * c.v + j;
                        const uint8_t luma = uint8_t(16 + 3 * x + 29 * y);
                        strip.push_back(luma);
                        if (x < width)
                            for (int s = 0; s < 3; ++s) expected[(y * width + x) * 3 + s] = luma;
                    }
                strip.push_back(128);
                strip.push_back(128);
            }
        TiffBuilder b;
        StripPage page;
        page.width = width;
        page.height = height;
        page.samplesPerPixel = 3;
        page.photometric = 6;
        page.strips = {strip};
        addStripPage(b, page).add(530, Type::Short, {c.h, c.v});
        ReaderRig rig(b);
        buildYcbcrTables(rig.descriptor());
        ASSERT_EQ(rig.run(), FLT_OK);
        const Bytes image = rig.image(width * 3);
        ASSERT_EQ(image.size(), expected.size());
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_LE(std::abs(int(image[i]) - int(expected[i])), i % 3 == 1 ? 1 : 0)
                << "pixel " << i / 3 % width << ", row " << i / 3 / width;
        EXPECT_EQ(rig.rows.problems(), "");
        EXPECT_EQ(rig.rows.deliveries().size(), height / c.v);
        for (const RowDelivery& d : rig.rows.deliveries()) EXPECT_EQ(d.rowCount, int32_t(c.v));
    }
}

TEST(UncompressedReaderTest, CallbackAnswerStopsAtOnce) {
    const Bytes pixels = patternBytes(4 * 8, 21);
    TiffBuilder b;
    grayStrips(b, 4, 8, 0, {pixels});
    ReaderRig rig(b);
    rig.rows.answerAt(4, 5);  // the delivery of row 3
    EXPECT_EQ(rig.run(), 5);
    // Nothing is delivered after the answer (reading ahead inside the
    // strip is not observable to the callback).
    EXPECT_EQ(rig.rows.deliveries().size(), 4u);
}

TEST(UncompressedReaderTest, CmykAndLabConvertedToRgb) {
    {
        TiffBuilder b;
        StripPage page;
        page.width = 2;
        page.height = 1;
        page.samplesPerPixel = 4;
        page.photometric = 5;
        page.strips = {Bytes{0, 255, 0, 0, 0, 255, 0, 128}};
        addStripPage(b, page);
        ReaderRig rig(b);
        ASSERT_EQ(rig.descriptor().bitsPerPixel, 24);
        ASSERT_EQ(rig.run(), FLT_OK);
        EXPECT_EQ(rig.image(6), (Bytes{255, 0, 255, 127, 0, 127}));
    }
    {
        TiffBuilder b;
        StripPage page;
        page.width = 2;
        page.height = 1;
        page.samplesPerPixel = 3;
        page.photometric = 8;
        page.strips = {Bytes{255, 0, 0, 100, 50, uint8_t(-50)}};
        addStripPage(b, page);
        ReaderRig rig(b);
        ASSERT_EQ(rig.run(), FLT_OK);
        EXPECT_EQ(rig.image(6), (Bytes{254, 255, 254, 43, 4, 103}));
    }
}

TEST(UncompressedReaderTest, YcbcrNotTwentyFourBitsRefused) {
    TiffBuilder b;
    StripPage page;
    page.width = 2;
    page.height = 2;
    page.bitsPerSample = 16;
    page.samplesPerPixel = 3;
    page.photometric = 6;
    page.strips = {Bytes(24, 0)};
    addStripPage(b, page);
    ReaderRig rig(b, 24);
    EXPECT_EQ(rig.run(), FLT_ERR_IMAGE_TYPE);
    EXPECT_TRUE(rig.rows.deliveries().empty());
}

// Every allocation the reader makes may fail: FLT_ERR_NOMEM, nothing left
// allocated, and nothing delivered.
TEST(UncompressedReaderTest, AllocationFailuresReleaseEverything) {
    const Bytes pixels = patternBytes(40 * 24, 23);
    TiffBuilder b;
    tiledGray(b, pixels, 40, 24, 16, 16);
    ReaderRig rig(b);
    const SweepResult result = faultSweep(
        KERNEL_FAULT_ALLOC,
        [&] {
            rig.rows.reset(rig.bitmap);
            const Status status = rig.run();
            if (status != FLT_OK) {
                EXPECT_TRUE(rig.rows.deliveries().empty());
            }
            return status;
        },
        {FLT_OK, FLT_ERR_NOMEM}, "tiled page");
    EXPECT_GE(result.faults(), 2u);
    for (Status s : result.statuses) EXPECT_EQ(s, FLT_ERR_NOMEM);
    EXPECT_EQ(result.cleanStatus, FLT_OK);
}

// Pages of several kinds, for the tests of hostile geometry.
struct PageKind {
    const char* name;
    std::vector<uint8_t> file;
    int32_t width, height, bits;
};
std::vector<PageKind> pageKinds() {
    std::vector<PageKind> kinds;
    {
        TiffBuilder b;
        grayStrips(b, 10, 9, 4, {patternBytes(40, 1), patternBytes(40, 2), patternBytes(10, 3)});
        kinds.push_back({"gray strips", b.build(), 10, 9, 8});
    }
    {
        TiffBuilder b;
        tiledGray(b, patternBytes(40 * 20, 4), 40, 20, 16, 16);
        kinds.push_back({"gray tiles", b.build(), 40, 20, 8});
    }
    {
        TiffBuilder b;
        StripPage page;
        page.width = 9;
        page.height = 6;
        page.samplesPerPixel = 3;
        page.photometric = 6;
        page.rowsPerStrip = 2;
        for (int i = 0; i < 3; ++i) page.strips.push_back(patternBytes(5 * 6, 5 + i));
        addStripPage(b, page).add(530, Type::Short, {2, 2});
        kinds.push_back({"ycbcr 2x2", b.build(), 9, 6, 24});
    }
    {
        TiffBuilder b;
        StripPage page;
        page.width = 5;
        page.height = 7;
        page.samplesPerPixel = 3;
        page.photometric = 2;
        page.planarConfig = 2;
        page.rowsPerStrip = 3;
        for (int i = 0; i < 9; ++i) page.strips.push_back(patternBytes(15, 9 + i));
        addStripPage(b, page);
        kinds.push_back({"rgb planes", b.build(), 5, 7, 24});
    }
    {
        TiffBuilder b;
        StripPage page;
        page.width = 7;
        page.height = 5;
        page.bitsPerSample = 16;
        page.samplesPerPixel = 4;
        page.photometric = 5;
        page.rowsPerStrip = 5;
        page.strips = {patternBytes(7 * 5 * 8, 20)};
        addStripPage(b, page);
        kinds.push_back({"cmyk16", b.build(), 7, 5, 48});
    }
    return kinds;
}

// A host bitmap narrower, wider, shorter or taller than the page: the rows
// stay inside every buffer and inside the bitmap.
TEST(UncompressedReaderTest, HostGeometryDifferentFromThePage) {
    for (const PageKind& kind : pageKinds()) {
        TempFile file(kind.file);
        for (int32_t dw : {-3, 0, 5, 40})
            for (int32_t dh : {-2, 0, 3}) {
                const int32_t w = std::max(1, kind.width + dw), h = std::max(1, kind.height + dh);
                SCOPED_TRACE(std::string(kind.name) + " into " + std::to_string(w) + " x " + std::to_string(h));
                LoadCall call(file.path(), w, h, kind.bits);
                ASSERT_TRUE(call.ready());
                EXPECT_EQ(fltLoad(call.request()), FLT_OK);
                EXPECT_EQ(call.rows().problems(false), "");
            }
    }
}

// Bytes of the directory and the strips changed at random: the load may
// fail, but never reads or writes outside its buffers (run under the
// sanitizers), never delivers outside the bitmap and never hangs.
TEST(UncompressedReaderTest, CorruptedPagesStayInsideTheirBuffers) {
    std::mt19937 random(1234);
    for (const PageKind& kind : pageKinds()) {
        SCOPED_TRACE(kind.name);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bytes = kind.file;
            const int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) {
                // Mostly the directory, which sits after the strips.
                const size_t at = random() % 3 ? bytes.size() / 2 + random() % (bytes.size() / 2)
                                               : random() % bytes.size();
                bytes[at] = uint8_t(random() % 3 == 0 ? 0xFF : random());
            }
            TempFile file(bytes);
            LoadCall call(file.path(), kind.width, kind.height, kind.bits);
            ASSERT_TRUE(call.ready());
            const Status status = fltLoad(call.request());
            if (status == FLT_OK) {
                EXPECT_EQ(call.rows().problems(false), "") << "round " << round;
            }
        }
    }
}

}  // namespace
}  // namespace testkit
