// PackBits loading: the row decoder over its refilled buffer, and whole
// pages through fltLoad (strip accounting, planes, tiles, FillOrder, and
// hostile strip tables).
#include "load/packbits_decoder.h"

#include <gtest/gtest.h>

#include "host/byte_range.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "codec/reverse_bits.h"
#include "qxtif/entry_points.h"
#include "qxtif/status.h"
#include "qxtif/host_kernel.h"
#include "qxtif/requests.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Helpers ----

// The plain definition of the coding, without buffers: what one row of
// `wanted` bytes decodes to from `at`, which moves to the next control byte.
Bytes referenceRow(const Bytes& in, size_t& at, size_t wanted) {
    Bytes out;
    while (out.size() < wanted && at < in.size()) {
        const uint32_t n = in[at++];
        if (n < 128) {
            for (uint32_t i = 0; i <= n && at < in.size(); ++i) out.push_back(in[at++]);
        } else if (n > 128 && at < in.size()) {
            out.insert(out.end(), 257 - n, in[at++]);
        }
    }
    out.resize(wanted, 0);  // surplus dropped, missing bytes zero
    return out;
}

// Rows coded independently (each row starts at a control byte), with runs
// of 3 or more as runs and everything else as literals of at most 128.
Bytes packRow(const uint8_t* row, size_t n) {
    Bytes out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t j = i;
        while (j < n && j - i < 128) {
            if (j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
            ++j;
        }
        out.push_back(uint8_t(j - i - 1));
        out.insert(out.end(), row + i, row + j);
        i = j;
    }
    return out;
}

Bytes packRows(const Bytes& image, size_t rowBytes) {
    Bytes out;
    for (size_t at = 0; at < image.size(); at += rowBytes) {
        Bytes row = packRow(&image[at], std::min(rowBytes, image.size() - at));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Rows with runs and noise, so both kinds of pieces occur.
Bytes runsAndNoise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        const size_t length = 1 + random() % 200;
        if (random() % 2) {
            out.insert(out.end(), length, uint8_t(random()));
        } else {
            for (size_t i = 0; i < length; ++i) out.push_back(uint8_t(random()));
        }
    }
    out.resize(size);
    return out;
}

// The staging buffer of the decoder's tests: small, so that pieces cross
// many refills.
constexpr uint32_t kTestStaging = 0x7FFF;

// A file opened through the kernel and read through a byte range over the
// whole file, whose staging buffer the sanitizer watches for overruns.
class DecoderFixture {
public:
    explicit DecoderFixture(const Bytes& fileBytes, bool reverse = false) : file_(fileBytes) {
        handle_ = hostOpen(file_.c_str(), HOST_OPEN_READ, HOST_MODE_READ);
        input.attach(handle_, uint32_t(fileBytes.size()));
        EXPECT_EQ(input.stage(kTestStaging), FLT_OK);
        input.reverseBitOrder(reverse);
        input.select(0, uint32_t(fileBytes.size()));
    }
    ~DecoderFixture() { hostClose(handle_); }

    // One row decoded into a block of exactly `wanted` bytes.
    Bytes row(uint32_t wanted, uint64_t* consumed = nullptr) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[wanted ? wanted : 1]);
        std::memset(out.get(), 0xEE, wanted);
        const uint64_t used = unpackBitsRow(out.get(), wanted, input);
        if (consumed) *consumed = used;
        return Bytes(out.get(), out.get() + wanted);
    }

    ByteRange input;

private:
    TempFile file_;
    int32_t handle_ = -1;
};

// ---- The row decoder ----

TEST(UnpackBitsRow, LiteralRunNoOpLiteral) {
    DecoderFixture f({0x02, 0x41, 0x42, 0x43, 0xFE, 0x44, 0x80, 0x00, 0x45});
    uint64_t consumed = 0;
    EXPECT_EQ(f.row(7, &consumed), (Bytes{0x41, 0x42, 0x43, 0x44, 0x44, 0x44, 0x45}));
    EXPECT_EQ(consumed, 9u);
}

// A piece longer than what the row still wants is decoded whole, its
// surplus dropped (never written past the row), and the next row starts at
// the next control byte. The rows are blocks of exactly their size, so an
// overrun shows under the sanitizer.
TEST(UnpackBitsRow, SurplusOfTheLastPieceIsDropped) {
    struct Case {
        const char* name;
        Bytes stream;
        uint32_t firstRow;
        Bytes first;
        uint64_t firstConsumed;
        Bytes second;
    };
    const std::vector<Case> cases = {
        {"run", {0xFE, 0x41, 0xFD, 0x42, 0x01, 0x43, 0x44}, 5,
         {0x41, 0x41, 0x41, 0x42, 0x42}, 4, {0x43, 0x44}},
        {"literal", {0x04, 1, 2, 3, 4, 5, 0xFF, 0x09}, 2, {1, 2}, 6, {0x09, 0x09}},
        {"128-byte run into one byte", {0x81, 0x07, 0x00, 0x08}, 1, {0x07}, 2, {0x08, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderFixture f(c.stream);
        uint64_t consumed = 0;
        EXPECT_EQ(f.row(c.firstRow, &consumed), c.first);
        EXPECT_EQ(consumed, c.firstConsumed);
        EXPECT_EQ(f.row(uint32_t(c.second.size())), c.second);
    }
}

// Long streams decoded row by row agree with the plain definition, whatever
// the row size: pieces cross the buffer's refills at every kind of place
// (control byte, run value, inside a literal). Rows are also coded so that
// pieces run past them. Odd seeds draw any control byte; even seeds short
// pieces (at most 20 bytes, and no-ops), as photographs code, where the
// pieces' first 16 bytes and the rest are written apart.
TEST(UnpackBitsRow, MatchesTheDefinitionAcrossRefills) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        Bytes stream;
        auto controlByte = [&]() -> uint8_t {
            if (seed % 2 == 1) return uint8_t(random());
            const uint32_t pick = random() % 41;
            return pick < 20 ? uint8_t(pick) : pick < 40 ? uint8_t(257 - (pick - 18)) : uint8_t(128);
        };
        // Random pieces, followed by random operands.
        while (stream.size() < 3 * kTestStaging + 777) {
            const uint8_t n = controlByte();
            stream.push_back(n);
            const size_t operands = n < 128 ? n + 1u : n > 128 ? 1u : 0u;
            for (size_t i = 0; i < operands; ++i) stream.push_back(uint8_t(random()));
        }
        const uint32_t rowBytes = 1 + random() % 700;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", row " + std::to_string(rowBytes));
        DecoderFixture f(stream);
        size_t at = 0;
        uint64_t total = 0;
        while (at < stream.size()) {
            const size_t before = at;
            const Bytes expected = referenceRow(stream, at, rowBytes);
            uint64_t consumed = 0;
            ASSERT_EQ(f.row(rowBytes, &consumed), expected) << "at " << before;
            ASSERT_EQ(consumed, at - before);
            total += consumed;
        }
        EXPECT_EQ(total, stream.size());
    }
}

// "Reverse input": the file holds every compressed byte bit-reversed.
TEST(UnpackBitsRow, ReverseInputReversesTheCompressedBytes) {
    const Bytes image = runsAndNoise(3 * 40000, 9);
    Bytes stream = packRows(image, 40000);
    Bytes reversed = stream;
    reverseBits(reversed.data(), uint32_t(reversed.size()));
    DecoderFixture f(reversed, true);
    for (size_t row = 0; row < 3; ++row)
        ASSERT_EQ(f.row(40000), Bytes(image.begin() + row * 40000, image.begin() + (row + 1) * 40000));
}

// When the file ends inside a row, the rest of the row is 0 and the range
// stays at its end: later rows come back as zeros without asking the file
// again, so nothing spins. Selecting a strip lifts it.
TEST(UnpackBitsRow, DataEndingInsideARowZeroFillsAndStops) {
    DecoderFixture f({0x05, 1, 2, 3});  // a literal of 6 with 3 bytes present
    uint64_t consumed = 0;
    EXPECT_EQ(f.row(8, &consumed), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(f.input.remaining(), 0u);

    kernelResetCounters();
    EXPECT_EQ(f.row(1000, &consumed), Bytes(1000, 0));
    EXPECT_EQ(consumed, 0u);
    KernelCounters counters{};
    kernelGetCounters(&counters);
    EXPECT_EQ(counters.reads, 0u);

    f.input.select(0, 4);
    EXPECT_EQ(f.row(3), (Bytes{1, 2, 3}));
}

// Pieces that produce nothing (no-ops) cannot hold a row for long: a row
// ends, zero-filled, once it has taken more than twice its size (plus a
// margin), and the next row goes on at the next control byte. An empty
// file gives zeros.
TEST(UnpackBitsRow, PiecesThatProduceNothingEndTheRow) {
    Bytes stream(1000, 0x80);
    stream.push_back(0xFE);
    stream.push_back(0x41);
    DecoderFixture f(stream);
    uint64_t consumed = 0, total = 0;
    Bytes row;
    int rows = 0;
    do {
        row = f.row(16, &consumed);
        EXPECT_LE(consumed, 2u * 16 + 256 + 129);
        total += consumed;
        ASSERT_LT(++rows, 10);
    } while (row[0] == 0);
    EXPECT_EQ(row, (Bytes{0x41, 0x41, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(total, stream.size());

    DecoderFixture empty(Bytes{});
    EXPECT_EQ(empty.row(16), Bytes(16, 0));
    EXPECT_EQ(empty.input.remaining(), 0u);

    // The costliest valid coding (literals of one byte, the last byte from a
    // literal of 128) is not cut.
    Bytes costly, expected;
    for (int i = 0; i < 299; ++i) {
        costly.push_back(0x00);
        costly.push_back(uint8_t(i * 7));
        expected.push_back(uint8_t(i * 7));
    }
    costly.push_back(0x7F);
    costly.insert(costly.end(), 128, 0x99);
    expected.push_back(0x99);
    DecoderFixture f2(costly);
    uint64_t used = 0;
    EXPECT_EQ(f2.row(300, &used), expected);
    EXPECT_EQ(used, costly.size());
}

// A short read (the host delivers fewer bytes than asked for bytes inside
// the file) is a failure of the range, never decoded from stale bytes: the
// row is zero-filled past what arrived and the range says FLT_ERR_READ.
TEST(UnpackBitsRow, AShortReadFailsTheRange) {
    const Bytes image = runsAndNoise(50000, 4);
    const Bytes stream = packRows(image, 50000);
    DecoderFixture f(stream);
    kernelPlanFault(KERNEL_FAULT_READ, 1);  // the first refill delivers half
    const Bytes row = f.row(50000);
    kernelPlanFault(KERNEL_FAULT_NONE, 0);
    EXPECT_EQ(f.input.status(), FLT_ERR_READ);
    EXPECT_EQ(row.back(), 0);
}

// ---- Whole pages through fltLoad ----

constexpr uint16_t kPackBits = 32773;

// What one load delivered: the rows cut to their packed width, and what
// broke the row contract (empty when nothing did).
struct Loaded {
    Status status = FLT_OK;
    Bytes rows;
    std::string problems;
    size_t deliveries = 0;
};

Loaded loadFile(const Bytes& file, uint32_t width, uint32_t height, int32_t bitsPerPixel) {
    TempFile temp(file);
    LoadCall call(temp.path(), int32_t(width), int32_t(height), bitsPerPixel);
    Loaded out;
    out.status = fltLoad(call.request());
    out.rows = call.rows().packedRows(packedRowBytes(width, bitsPerPixel));
    out.problems = call.rows().problems();
    out.deliveries = call.rows().deliveries().size();
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes rowsOf(const Bytes& image, size_t rowBytes, size_t first, size_t count) {
    return Bytes(image.begin() + first * rowBytes, image.begin() + (first + count) * rowBytes);
}

// A gray page of `width` x `height` at 8 bits whose strips are given.
Bytes grayPage(uint32_t width, uint32_t height, uint32_t rowsPerStrip, std::vector<Bytes> strips,
               ByteOrder order = ByteOrder::Little) {
    TiffBuilder b(order);
    StripPage page;
    page.width = width;
    page.height = height;
    page.compression = kPackBits;
    page.rowsPerStrip = rowsPerStrip;
    page.strips = std::move(strips);
    addStripPage(b, page);
    return b.build();
}

// The reader leaves a strip only when its bytes are used up: spare bytes
// after a strip's last row are decoded as the next row, and the strip
// after it then starts with its own first row. A strip whose count ends
// exactly at its last row is followed as RowsPerStrip says.
TEST(PackBitsLoad, StripsAreFollowedByTheirByteCounts) {
    constexpr uint32_t w = 37;
    const Bytes image = runsAndNoise(w * 5, 3);
    auto packed = [&](size_t row) { return packRow(&image[row * w], w); };
    {
        SCOPED_TRACE("exact counts");
        const Loaded got = loadFile(grayPage(w, 4, 2, {cat({packed(0), packed(1)}), cat({packed(2), packed(3)})}), w, 4, 8);
        ASSERT_EQ(got.status, FLT_OK);
        EXPECT_EQ(got.rows, rowsOf(image, w, 0, 4));
        EXPECT_EQ(got.problems, "");
    }
    {
        SCOPED_TRACE("spare bytes after the first strip's last row");
        const Loaded got = loadFile(
            grayPage(w, 4, 2, {cat({packed(0), packed(1), packed(4)}), cat({packed(2), packed(3)})}), w, 4, 8);
        ASSERT_EQ(got.status, FLT_OK);
        EXPECT_EQ(got.rows, cat({rowsOf(image, w, 0, 2), rowsOf(image, w, 4, 1), rowsOf(image, w, 2, 1)}));
    }
}

// Rows whose last piece runs past the row: the surplus is dropped and every
// row starts at its own control byte, in one strip and across strips.
TEST(PackBitsLoad, RowsWhoseLastPieceOverrunsTheRow) {
    // Each row: a literal of 3, then a run of 128 for a row of 10 bytes.
    const Bytes row = {0x02, 0x10, 0x20, 0x30, 0x81, 0x55};
    const Bytes decoded = {0x10, 0x20, 0x30, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    const Bytes image = cat({decoded, decoded, decoded});
    for (uint32_t rps : {3u, 1u}) {
        SCOPED_TRACE("rows per strip " + std::to_string(rps));
        std::vector<Bytes> strips = rps == 3 ? std::vector<Bytes>{cat({row, row, row})}
                                             : std::vector<Bytes>{row, row, row};
        const Loaded got = loadFile(grayPage(10, 3, rps, strips), 10, 3, 8);
        ASSERT_EQ(got.status, FLT_OK);
        EXPECT_EQ(got.rows, image);
    }
}

// FillOrder 2: the compressed bytes of every PackBits page are bit-reversed
// before decoding (as libtiff writes and reads them); a page whose Software
// begins with "Oi/G" gets its decoded rows reversed as well.
TEST(PackBitsLoad, FillOrderTwoAndTheOiGWriter) {
    constexpr uint32_t w = 300, h = 6;
    const Bytes image = runsAndNoise(w * h, 11);
    Bytes reversedImage = image;
    reverseBits(reversedImage.data(), uint32_t(reversedImage.size()));
    Bytes codedReversed = packRows(image, w);
    reverseBits(codedReversed.data(), uint32_t(codedReversed.size()));
    struct Case {
        const char* software;
        const Bytes* expected;
    };
    for (const Case& c : {Case{nullptr, &image}, Case{"Other 1.0", &image}, Case{"Oi/GFX 2", &reversedImage}}) {
        SCOPED_TRACE(c.software ? c.software : "no Software");
        TiffBuilder b;
        StripPage page;
        page.width = w;
        page.height = h;
        page.compression = kPackBits;
        page.strips = {codedReversed};
        IfdBuilder& ifd = addStripPage(b, page);
        ifd.add(266, Type::Short, {2});
        if (c.software) ifd.addAscii(305, c.software);
        const Loaded got = loadFile(b.build(), w, h, 8);
        ASSERT_EQ(got.status, FLT_OK);
        EXPECT_EQ(got.rows, *c.expected);
    }
}

// Separated planes, ImageLength 10, RowsPerStrip 4: each plane's third strip
// holds 2 rows, and the next plane starts with its own strip at plane row
// 10 even when the strip before it has spare bytes.
TEST(PackBitsLoad, PlanesStartWithTheirOwnStrip) {
    constexpr uint32_t w = 23, h = 10;
    std::vector<Bytes> planes;
    std::vector<Bytes> strips;
    for (uint32_t plane = 0; plane < 3; ++plane) {
        planes.push_back(runsAndNoise(w * h, 20 + plane));
        for (uint32_t first = 0; first < h; first += 4) {
            const uint32_t rows = std::min(4u, h - first);
            Bytes strip = packRows(rowsOf(planes[plane], w, first, rows), w);
            if (first + rows == h) strip.insert(strip.end(), {0xFE, 0xEE, 0x7F});  // spare bytes
            strips.push_back(strip);
        }
    }
    TiffBuilder b;
    StripPage page;
    page.width = w;
    page.height = h;
    page.samplesPerPixel = 3;
    page.photometric = 2;
    page.compression = kPackBits;
    page.planarConfig = 2;
    page.rowsPerStrip = 4;
    page.strips = strips;
    addStripPage(b, page);
    const Loaded got = loadFile(b.build(), w, h, 24);
    ASSERT_EQ(got.status, FLT_OK);
    Bytes expected;
    for (uint32_t i = 0; i < w * h; ++i)
        for (uint32_t plane = 0; plane < 3; ++plane) expected.push_back(planes[plane][i]);
    EXPECT_EQ(got.rows, expected);
    EXPECT_EQ(got.problems, "");
}

// Tiles: 100 pixels across in 16 x 16 tiles (7 across, the last partly
// outside) and 40 rows (the last band 8 rows). Every tile has spare bytes
// after its last row, which must not leak into the next tile.
TEST(PackBitsLoad, TilesAreLeftAtTheirLastRow) {
    constexpr uint32_t w = 100, h = 40, t = 16;
    const Bytes image = runsAndNoise(w * h, 5);
    TiffBuilder b(ByteOrder::Big);
    std::vector<Value> offsets, counts;
    for (uint32_t ty = 0; ty < 3; ++ty) {
        for (uint32_t tx = 0; tx < 7; ++tx) {
            Bytes tile(t * t, 0);
            for (uint32_t y = 0; y < t && ty * t + y < h; ++y)
                for (uint32_t x = 0; x < t && tx * t + x < w; ++x)
                    tile[y * t + x] = image[(ty * t + y) * w + tx * t + x];
            Bytes coded = packRows(tile, t);
            coded.insert(coded.end(), {0x05, 1, 2, 3, 4, 5, 6});
            const BlobRef blob = b.addBlob(coded);
            offsets.push_back(blob);
            counts.push_back(Value::sizeOf(blob));
        }
    }
    IfdBuilder& ifd = b.addIfd();
    ifd.add(256, Type::Short, {w}).add(257, Type::Short, {h}).add(258, Type::Short, {8});
    ifd.add(259, Type::Short, {kPackBits}).add(262, Type::Short, {1}).add(277, Type::Short, {1});
    ifd.add(322, Type::Short, {t}).add(323, Type::Short, {t});
    ifd.add(324, Type::Long, offsets).add(325, Type::Long, counts);

    TempFile temp(b.build());
    LoadCall call(temp.path(), w, h, 8);
    ASSERT_EQ(fltLoad(call.request()), FLT_OK);
    EXPECT_EQ(call.rows().packedRows(w), image);
    EXPECT_EQ(call.rows().problems(), "");
    ASSERT_EQ(call.rows().deliveries().size(), 3u);
    EXPECT_EQ(call.rows().deliveries()[2].firstRow, 32);
    EXPECT_EQ(call.rows().deliveries()[2].rowCount, 8);
}

// 16-bit samples of a big-endian page arrive least significant byte first.
TEST(PackBitsLoad, BigEndianSixteenBitSamples) {
    constexpr uint32_t w = 19, h = 3;
    const Bytes stored = runsAndNoise(w * h * 2, 8);
    Bytes expected = stored;
    for (size_t i = 0; i < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
    TiffBuilder b(ByteOrder::Big);
    StripPage page;
    page.width = w;
    page.height = h;
    page.bitsPerSample = 16;
    page.compression = kPackBits;
    page.strips = {packRows(stored, w * 2)};
    addStripPage(b, page);
    const Loaded got = loadFile(b.build(), w, h, 16);
    ASSERT_EQ(got.status, FLT_OK);
    EXPECT_EQ(got.rows, expected);
}

// Strips that follow each other in the file are read straight on through
// the buffer: the page costs no more reads or seeks in 400 strips than in
// two (both with their strip arrays out of the IFD).
TEST(PackBitsLoad, ConsecutiveStripsNeedNoSeeks) {
    constexpr uint32_t w = 256, h = 400;
    const Bytes image = runsAndNoise(w * h, 2);
    auto costOf = [&](uint32_t rowsPerStrip) {
        std::vector<Bytes> strips;
        for (uint32_t first = 0; first < h; first += rowsPerStrip)
            strips.push_back(packRows(rowsOf(image, w, first, std::min(rowsPerStrip, h - first)), w));
        TempFile temp(grayPage(w, h, rowsPerStrip, strips));
        LoadCall call(temp.path(), w, h, 8);
        kernelResetCounters();
        EXPECT_EQ(fltLoad(call.request()), FLT_OK);
        KernelCounters c{};
        kernelGetCounters(&c);
        EXPECT_EQ(call.rows().packedRows(w), image);
        return std::make_pair(c.reads, c.seeks);
    };
    const auto two = costOf(h / 2);
    const auto many = costOf(1);
    EXPECT_EQ(many.first, two.first) << "reads";
    EXPECT_EQ(many.second, two.second) << "seeks";
}

// A callback answer other than 1 ends the load with that answer at once.
TEST(PackBitsLoad, CallbackAnswerStopsTheReader) {
    const Bytes image = runsAndNoise(16 * 8, 6);
    TempFile temp(grayPage(16, 8, 3, {packRows(rowsOf(image, 16, 0, 3), 16),
                                      packRows(rowsOf(image, 16, 3, 3), 16),
                                      packRows(rowsOf(image, 16, 6, 2), 16)}));
    LoadCall call(temp.path(), 16, 8, 8);
    call.rows().answerAt(4, 5);
    EXPECT_EQ(fltLoad(call.request()), 5);
    EXPECT_EQ(call.rows().deliveries().size(), 4u);
}

// Hostile strip tables and streams: every load ends, within its buffers
// (the sanitizer build watches), and an accepted page delivers every row
// once.
TEST(PackBitsLoad, HostilePagesEndCleanly) {
    constexpr uint32_t w = 40, h = 30;
    const Bytes image = runsAndNoise(w * h, 12);
    const Bytes coded = packRows(image, w);
    const Bytes overruns = [] {
        Bytes out;
        for (int i = 0; i < 200; ++i) out.insert(out.end(), {0x81, uint8_t(i), 0x7F});
        return out;
    }();
    // The page as one tile of the given size, held in tile arrays.
    auto asTiles = [&](TiffBuilder& b, IfdBuilder& ifd, uint32_t tileWidth, uint32_t tileLength) {
        const BlobRef blob = b.addBlob(coded);
        ifd.remove(273).remove(278).remove(279);
        ifd.add(322, Type::Short, {tileWidth}).add(323, Type::Short, {tileLength});
        ifd.add(324, Type::Long, {blob}).add(325, Type::Long, {Value::sizeOf(blob)});
    };
    struct Case {
        const char* name;
        std::function<void(TiffBuilder&, IfdBuilder&)> edit;
        std::vector<Status> allowed;
    };
    const std::vector<Case> cases = {
        {"runs that overrun every row", [&](TiffBuilder& b, IfdBuilder& ifd) {
             const BlobRef blob = b.addBlob(overruns);
             ifd.set(273, Type::Long, {blob}).set(279, Type::Long, {Value::sizeOf(blob)});
         }, {FLT_OK}},
        {"a strip far larger than the file", [](TiffBuilder&, IfdBuilder& ifd) {
             ifd.set(279, Type::Long, {0x7FFFFFF0u});
         }, {FLT_OK}},
        {"a byte count of 0", [](TiffBuilder&, IfdBuilder& ifd) { ifd.set(279, Type::Long, {0}); }, {FLT_OK}},
        {"a strip beyond the end of the file", [](TiffBuilder&, IfdBuilder& ifd) {
             ifd.set(273, Type::Long, {0x7FFFFF00u});
         }, {FLT_OK}},
        {"a strip at an offset no seek reaches", [](TiffBuilder&, IfdBuilder& ifd) {
             ifd.set(273, Type::Long, {0xFFFFFF00u});
         }, {FLT_OK}},
        {"strip count 0", [](TiffBuilder&, IfdBuilder& ifd) {
             ifd.remove(273).remove(279);
             ifd.addRawField(273, 4, 0, 0).addRawField(279, 4, 0, 0);
         }, {FLT_ERR_FORMAT}},
        {"RowsPerStrip 2^32 - 1", [](TiffBuilder&, IfdBuilder& ifd) {
             ifd.set(278, Type::Long, {0xFFFFFFFFu});
         }, {FLT_OK}},
        {"many strips that all point at the same bytes", [&](TiffBuilder& b, IfdBuilder& ifd) {
             const BlobRef blob = b.addBlob(Bytes(4000, 0x80));
             std::vector<Value> offsets(h, Value(blob)), counts(h, Value(4000));
             ifd.remove(273).remove(279).set(278, Type::Long, {1});
             ifd.add(273, Type::Long, offsets).add(279, Type::Long, counts);
         }, {FLT_OK}},
        {"zero TileWidth", [&](TiffBuilder& b, IfdBuilder& ifd) { asTiles(b, ifd, 0, 16); },
         {FLT_ERR_IMAGE_TYPE}},
        {"zero TileLength", [&](TiffBuilder& b, IfdBuilder& ifd) { asTiles(b, ifd, 16, 0); },
         {FLT_ERR_IMAGE_TYPE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder b;
        StripPage page;
        page.width = w;
        page.height = h;
        page.compression = kPackBits;
        page.rowsPerStrip = h;
        page.strips = {coded};
        IfdBuilder& ifd = addStripPage(b, page);
        c.edit(b, ifd);
        const Loaded got = loadFile(b.build(), w, h, 8);
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), got.status), c.allowed.end())
            << describeStatus(got.status);
        if (got.status == FLT_OK) {
            EXPECT_EQ(got.problems, "");
        }
    }
    // The file ends inside the strip (placed after the IFD): the rows that
    // arrived are delivered, the rest as zeros.
    {
        SCOPED_TRACE("file cut inside the strip");
        size_t at = 0;
        const size_t rows = 10;
        for (size_t r = 0; r < rows; ++r) referenceRow(coded, at, w);
        const uint32_t stripAt = 4096;
        TiffBuilder b;
        IfdBuilder& ifd = b.addIfd();
        ifd.add(256, Type::Short, {w}).add(257, Type::Short, {h}).add(258, Type::Short, {8});
        ifd.add(259, Type::Short, {kPackBits}).add(262, Type::Short, {1});
        ifd.add(273, Type::Long, {stripAt}).add(277, Type::Short, {1});
        ifd.add(279, Type::Long, {uint32_t(coded.size())});
        b.placeBlob(stripAt, coded);
        b.truncateAt(uint32_t(stripAt + at));
        const Loaded got = loadFile(b.build(), w, h, 8);
        ASSERT_EQ(got.status, FLT_OK);
        EXPECT_EQ(got.problems, "");
        EXPECT_EQ(rowsOf(got.rows, w, 0, rows), rowsOf(image, w, 0, rows));
        EXPECT_EQ(rowsOf(got.rows, w, rows, h - rows), Bytes((h - rows) * w, 0));
    }
}

// Every allocation, read and seek of a load may fail: each run releases
// everything and answers either the failure (FLT_ERR_NOMEM, FLT_ERR_READ,
// FLT_ERR_SEEK ...) or FLT_OK with exactly the rows of a run without
// faults.
TEST(PackBitsLoad, FaultSweep) {
    const Bytes image = runsAndNoise(48 * 20, 13);
    std::vector<Bytes> strips;
    for (uint32_t first = 0; first < 20; first += 7)
        strips.push_back(packRows(rowsOf(image, 48, first, std::min(7u, 20 - first)), 48));
    TempFile file(grayPage(48, 20, 7, strips, ByteOrder::Big));
    LoadCall call(file.path(), 48, 20, 8);
    const std::vector<SweepResult> sweeps = faultSweepAll(
        [&] {
            call.reset();
            call.bitmap().colorCount = 0;  // as the host hands it over each time
            return fltLoad(call.request());
        },
        {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_OPEN, FLT_ERR_FORMAT, FLT_ERR_READ, FLT_ERR_SEEK},
        "fltLoad PackBits strips",
        {KERNEL_FAULT_ALLOC, KERNEL_FAULT_OPEN, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK},
        [&] { return loadOutput(call); });
    // The load opens, allocates, reads and seeks: each kind failed at least once.
    for (const SweepResult& sweep : sweeps) {
        EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
        EXPECT_EQ(sweep.cleanStatus, FLT_OK) << faultKindName(sweep.kind);
    }
}

}  // namespace
}  // namespace testkit
