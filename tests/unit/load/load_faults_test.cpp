// fltLoad on damaged and unusual pages that once loaded wrongly: strips of
// no bytes, a second strip offset of 0, clipped tiles and planes, host
// lines much wider than the rows, extra samples narrower than a byte, RGB
// below 8 bits a sample and deep WhiteIsZero gray; and every compression
// under a read hook that claims more bytes than it was asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/entry_points.h"
#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "support/bilevel_pictures.h"
#include "support/host_rig.h"
#include "support/lzw_streams.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;
using testing_bilevel::CodedPicture;
using testing_bilevel::Pattern;
using testing_bilevel::Picture;

struct Loaded {
    Status status = FLT_OK;
    Bytes rows;                      // delivered rows cut to their packed width
    std::vector<int32_t> delivered;  // first row of each delivery
};

struct Host {
    uint32_t width, height;
    int32_t bits;
    int32_t bytesPerLine = 0;  // 0: the kernel's own
};

Loaded load(const Bytes& file, const Host& host, void (*configure)(LoadCall&) = nullptr) {
    TempFile temp(file);
    LoadCall call(temp.path(), int32_t(host.width), int32_t(host.height), host.bits, host.bytesPerLine);
    EXPECT_TRUE(call.ready());
    if (configure) configure(call);
    Loaded out;
    out.status = fltLoad(call.request());
    out.rows = call.rows().packedRows(packedRowBytes(host.width, host.bits));
    for (const RowDelivery& d : call.rows().deliveries()) out.delivered.push_back(d.firstRow);
    EXPECT_EQ(call.rows().problems(false), "");
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + long(from), b.begin() + long(from + n)); }

// PackBits of rows of `width` bytes, each row in literals of its own.
Bytes packLiterals(const Bytes& in, size_t width) {
    Bytes out;
    for (size_t row = 0; row < in.size(); row += width) {
        out.push_back(uint8_t(width - 1));
        out.insert(out.end(), in.begin() + long(row), in.begin() + long(row + width));
    }
    return out;
}

// A page of three strips of two rows each, coded by `compression`; the
// middle strip's byte count is 0 (as the driver's own trimming can make
// it). The strips after it keep their own rows.
TEST(LoadFaults, AStripOfNoBytesKeepsTheLaterStripsInPlace) {
    for (uint16_t compression : {1, 32773, 2}) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        const bool bilevel = compression == 2;
        const uint32_t w = bilevel ? 16 : 4, h = 6;
        const size_t rowBytes = bilevel ? 2 : 4;
        Bytes image;
        std::vector<Bytes> strips;
        if (bilevel) {
            const Picture pic = testing_bilevel::makePicture(Pattern::RandomRuns, w, h, 5);
            image = pic.bits;
            const CodedPicture coded = testing_bilevel::encodePicture(pic);
            size_t start = 0;
            for (uint32_t s = 0; s < 3; ++s) {
                const size_t end = coded.rowEnds[2 * s + 1];
                strips.push_back(slice(coded.bytes, start, end - start));
                start = end;
            }
        } else {
            image = patternBytes(rowBytes * h, 3);
            for (uint32_t s = 0; s < 3; ++s) {
                const Bytes rows = slice(image, s * 2 * rowBytes, 2 * rowBytes);
                strips.push_back(compression == 1 ? rows : packLiterals(rows, rowBytes));
            }
        }
        TiffBuilder b;
        StripPage page;
        page.width = w;
        page.height = h;
        page.bitsPerSample = bilevel ? 1 : 8;
        page.compression = compression;
        page.rowsPerStrip = 2;
        page.strips = strips;
        addStripPage(b, page).set(279, Type::Long, {uint32_t(strips[0].size()), 0, uint32_t(strips[2].size())});
        const Loaded got = load(b.build(), {w, h, bilevel ? 1 : 8});
        ASSERT_EQ(got.status, FLT_OK);
        EXPECT_EQ(slice(got.rows, 0, 2 * rowBytes), slice(image, 0, 2 * rowBytes));
        EXPECT_EQ(slice(got.rows, 4 * rowBytes, 2 * rowBytes), slice(image, 4 * rowBytes, 2 * rowBytes));
    }
}

// Two strips of two rows each, coded by `compression`, and the rows they
// hold.
struct TwoStrips {
    uint32_t width;
    uint16_t bits;
    size_t rowBytes;
    Bytes image;
    Bytes strips[2];
};

TwoStrips twoStrips(uint16_t compression) {
    const bool bilevel = compression == 2;
    TwoStrips t{bilevel ? 16u : 4u, uint16_t(bilevel ? 1 : 8), bilevel ? 2u : 4u, {}, {}};
    if (bilevel) {
        const Picture pic = testing_bilevel::makePicture(Pattern::RandomRuns, t.width, 4, 7);
        const CodedPicture coded = testing_bilevel::encodePicture(pic);
        t.image = pic.bits;
        t.strips[0] = slice(coded.bytes, 0, coded.rowEnds[1]);
        t.strips[1] = slice(coded.bytes, coded.rowEnds[1], coded.rowEnds[3] - coded.rowEnds[1]);
        return t;
    }
    t.image = patternBytes(4 * t.rowBytes, 3);
    for (int s = 0; s < 2; ++s) {
        const Bytes rows = slice(t.image, size_t(s) * 2 * t.rowBytes, 2 * t.rowBytes);
        t.strips[s] = compression == 1       ? rows
                      : compression == 32773 ? packLiterals(rows, t.rowBytes)
                                             : lzwCompress(rows);
    }
    return t;
}

// The page of two strips whose second strip is `second`, stored after the
// two; null: the second offset is 0.
Bytes twoStripPage(uint16_t compression, const TwoStrips& t, const Bytes* second) {
    TiffBuilder b;
    const BlobRef first = b.addBlob(t.strips[0]);
    b.addBlob(t.strips[1]);  // what a straight read through the first strip would take
    const Value secondOffset = second ? Value(b.addBlob(*second)) : Value(0);
    b.addIfd()
        .add(256, Type::Short, {t.width})
        .add(257, Type::Short, {4})
        .add(258, Type::Short, {t.bits})
        .add(259, Type::Short, {compression})
        .add(262, Type::Short, {1})
        .add(273, Type::Long, {first, secondOffset})
        .add(278, Type::Short, {2})
        .add(279, Type::Long, {uint32_t(t.strips[0].size()), uint32_t(t.strips[1].size())});
    return b.build();
}

// Whether a page has one strip is decided by its strip count, in every
// reader: a page of two strips whose second offset is 0 takes its second
// strip from the file's first bytes (as a page holding a copy of the file
// as its second strip does; a PackBits row may read on past its strip),
// never from the bytes after the first strip.
TEST(LoadFaults, ASecondOffsetOfZeroDoesNotMakeOneStrip) {
    for (uint16_t compression : {1, 32773, 5, 2}) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        const TwoStrips t = twoStrips(compression);
        const Bytes file = twoStripPage(compression, t, nullptr);
        const Host host{t.width, 4, t.bits};
        const Loaded got = load(file, host);
        const Loaded copy = load(twoStripPage(compression, t, &file), host);
        EXPECT_EQ(got.status, copy.status);
        EXPECT_EQ(got.rows, copy.rows);
        ASSERT_EQ(got.rows.size(), t.image.size());
        EXPECT_EQ(slice(got.rows, 0, 2 * t.rowBytes), slice(t.image, 0, 2 * t.rowBytes));
        EXPECT_NE(slice(got.rows, 2 * t.rowBytes, 2 * t.rowBytes), slice(t.image, 2 * t.rowBytes, 2 * t.rowBytes));
    }
}

// A clip on a tiled page: bands wholly outside the clip are not
// delivered, and the rows of a delivered band outside the clip arrive
// cleared, never with what an earlier band left.
TEST(LoadFaults, ClippedTilesDeliverNoStaleRows) {
    const uint32_t w = 20, h = 48, tile = 16;
    std::vector<Bytes> tiles;
    std::vector<Value> offsets, counts;
    TiffBuilder b;
    for (uint32_t i = 0; i < 6; ++i) {
        tiles.push_back(patternBytes(tile * tile, 10 + i));
        const BlobRef blob = b.addBlob(tiles.back());
        offsets.push_back(blob);
        counts.push_back(Value::sizeOf(blob));
    }
    b.addIfd()
        .add(256, Type::Short, {w})
        .add(257, Type::Short, {h})
        .add(258, Type::Short, {8})
        .add(262, Type::Short, {1})
        .add(322, Type::Short, {tile})
        .add(323, Type::Short, {tile})
        .add(324, Type::Long, offsets)
        .add(325, Type::Long, counts);
    const Loaded got = load(b.build(), {w, h, 8}, [](LoadCall& c) { c.clip(0, 20, 20, 4, 20, 48); });
    ASSERT_EQ(got.status, FLT_OK);
    EXPECT_EQ(got.delivered, std::vector<int32_t>{16});
    for (uint32_t r = 16; r < 32; ++r) {
        const Bytes row = slice(got.rows, r * w, w);
        if (r < 20 || r >= 24) {
            EXPECT_EQ(row, Bytes(w, 0)) << "row " << r;
            continue;
        }
        Bytes expected = slice(tiles[2], (r - 16) * tile, tile);
        const Bytes right = slice(tiles[3], (r - 16) * tile, w - tile);
        expected.insert(expected.end(), right.begin(), right.end());
        EXPECT_EQ(row, expected) << "row " << r;
    }
}

// A clip on a separated-plane page: only the rows the readers read are
// interleaved and delivered.
TEST(LoadFaults, ClippedPlanesDeliverOnlyTheRowsRead) {
    const uint32_t w = 4, h = 8;
    StripPage page;
    page.width = w;
    page.height = h;
    page.samplesPerPixel = 3;
    page.photometric = 2;
    page.planarConfig = 2;
    page.strips = {patternBytes(w * h, 1), patternBytes(w * h, 2), patternBytes(w * h, 3)};
    TiffBuilder b;
    addStripPage(b, page);
    const Loaded got = load(b.build(), {w, h, 24}, [](LoadCall& c) { c.clip(0, 2, 4, 2, 4, 8); });
    ASSERT_EQ(got.status, FLT_OK);
    EXPECT_EQ(got.delivered, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(got.rows[2 * 12], page.strips[0][2 * w]);
    EXPECT_EQ(got.rows[2 * 12 + 1], page.strips[1][2 * w]);
}

// Every row handed to the host lies in a buffer at least as long as the
// host's line, whatever the line's width: the host copies whole lines, and
// the collector checks every delivery against the host block holding it.
TEST(LoadFaults, ModifiedHuffmanRowsLieInWholeHostLines) {
    const Picture pic = testing_bilevel::makePicture(Pattern::Text, 16, 12, 2);
    const CodedPicture coded = testing_bilevel::encodePicture(pic);
    for (uint32_t rowsPerStrip : {12u, 4u}) {
        StripPage page;
        page.width = 16;
        page.height = 12;
        page.bitsPerSample = 1;
        page.compression = 2;
        page.rowsPerStrip = rowsPerStrip;
        size_t start = 0;
        for (uint32_t r = rowsPerStrip - 1; r < 12; r += rowsPerStrip) {
            page.strips.push_back(slice(coded.bytes, start, coded.rowEnds[r] - start));
            start = coded.rowEnds[r];
        }
        TiffBuilder b;
        addStripPage(b, page);
        const Loaded got = load(b.build(), {16, 12, 1, 512});
        ASSERT_EQ(got.status, FLT_OK) << rowsPerStrip;
        EXPECT_EQ(got.rows, pic.bits) << rowsPerStrip;
    }
}

// Two 1-bit samples, the second an extra one: delivered as 1-bit gray.
TEST(LoadFaults, ExtraSamplesNarrowerThanAByteAreDropped) {
    StripPage page;
    page.width = 8;
    page.height = 1;
    page.bitsPerSample = 1;
    page.samplesPerPixel = 2;
    // (gray, alpha) pairs: 11 01 11 01 | 11 11 01 01
    page.strips = {Bytes{0xDD, 0xF5}};
    TiffBuilder b;
    addStripPage(b, page).add(338, Type::Short, {0});
    const Loaded got = load(b.build(), {8, 1, 1});
    ASSERT_EQ(got.status, FLT_OK);
    EXPECT_EQ(got.rows, Bytes{0xAC});  // 1 0 1 0 1 1 0 0
}

// RGB of fewer than 8 bits a sample has no host layout, contiguous or in
// planes.
TEST(LoadFaults, RgbBelowEightBitsASampleIsRefused) {
    for (uint16_t bits : {2, 4}) {
        for (uint16_t planar : {1, 2}) {
            StripPage page;
            page.width = 4;
            page.height = 2;
            page.bitsPerSample = bits;
            page.samplesPerPixel = 3;
            page.photometric = 2;
            page.planarConfig = planar;
            page.strips = {patternBytes(16, 1), patternBytes(16, 2), patternBytes(16, 3)};
            TiffBuilder b;
            addStripPage(b, page);
            const Loaded got = load(b.build(), {4, 2, 3 * bits});
            EXPECT_EQ(got.status, FLT_ERR_IMAGE_TYPE) << bits << " bits, planar " << planar;
            EXPECT_TRUE(got.delivered.empty());
        }
    }
}

// Gray deeper than 8 bits has no palette to carry WhiteIsZero: it arrives
// inverted, black 0 like every other gray page.
TEST(LoadFaults, DeepWhiteIsZeroGrayArrivesInverted) {
    struct Case {
        uint16_t bits;
        uint32_t width;
        Bytes stored, delivered;
    } cases[] = {
        {16, 3, {0x00, 0x00, 0x34, 0x12, 0xFF, 0xFF}, {0xFF, 0xFF, 0xCB, 0xED, 0x00, 0x00}},
        // 0x123 and 0xABC, repacked little-endian as 4095 - S0 + 4096 (4095 - S1).
        {12, 2, {0x12, 0x3A, 0xBC}, {0xDC, 0x3E, 0x54}},
    };
    for (const Case& c : cases) {
        StripPage page;
        page.width = c.width;
        page.height = 1;
        page.bitsPerSample = c.bits;
        page.photometric = 0;
        page.strips = {c.stored};
        TiffBuilder b;
        addStripPage(b, page);
        const Loaded got = load(b.build(), {c.width, 1, c.bits});
        ASSERT_EQ(got.status, FLT_OK) << c.bits;
        EXPECT_EQ(got.rows, c.delivered) << c.bits;
    }
}

// ---- A read hook that claims more than it was asked for ----

HostReadHook previousRead = nullptr;

uint32_t FLT_STDCALL overclaimingRead(int32_t handle, void* buffer, uint32_t n, void* context) {
    const uint32_t got = previousRead(handle, buffer, n, context);
    return got == n ? n + 4096 : got;
}

// Installs the hook for the calling thread while alive.
class OverclaimingReads {
public:
    OverclaimingReads() {
        slot_ = &overclaimingRead;
        hostSwapFileHooks(nullptr, &slot_, nullptr, nullptr, nullptr, nullptr);
        previousRead = slot_;
    }
    ~OverclaimingReads() { hostSwapFileHooks(nullptr, &slot_, nullptr, nullptr, nullptr, nullptr); }

private:
    HostReadHook slot_;
};

// Every compression, both fill orders, one strip and several: a hook that
// claims more bytes than it read changes nothing (and, under the
// sanitizer, reads and writes nothing outside a buffer).
TEST(LoadFaults, ReadHooksThatClaimTooMuchAreBelievedOnlyUpToTheAsk) {
    const Picture pic = testing_bilevel::makePicture(Pattern::Text, 64, 16, 4);
    const CodedPicture coded = testing_bilevel::encodePicture(pic);
    const Bytes gray = patternBytes(16 * 16, 9);
    for (uint16_t compression : {1, 2, 5, 32773}) {
        for (uint16_t fillOrder : {1, 2}) {
            for (uint32_t rowsPerStrip : {16u, 4u}) {
                const std::string what = "compression " + std::to_string(compression) + ", fill order " +
                                         std::to_string(fillOrder) + ", rows per strip " +
                                         std::to_string(rowsPerStrip);
                const bool bilevel = compression == 2;
                const uint32_t w = bilevel ? 64 : 16;
                const size_t rowBytes = bilevel ? 8 : 16;
                StripPage page;
                page.width = w;
                page.height = 16;
                page.bitsPerSample = bilevel ? 1 : 8;
                page.compression = compression;
                page.rowsPerStrip = rowsPerStrip;
                for (uint32_t first = 0; first < 16; first += rowsPerStrip) {
                    Bytes strip;
                    if (bilevel) {
                        const size_t from = first ? coded.rowEnds[first - 1] : 0;
                        strip = slice(coded.bytes, from, coded.rowEnds[first + rowsPerStrip - 1] - from);
                    } else {
                        const Bytes rows = slice(gray, first * rowBytes, rowsPerStrip * rowBytes);
                        strip = compression == 32773 ? packLiterals(rows, rowBytes)
                                : compression == 5   ? Bytes{}
                                                     : rows;
                        if (compression == 5) {
                            // Literal codes only: Clear, each byte at 9 bits, End.
                            uint64_t acc = 0;
                            int bits = 0;
                            auto put = [&](uint32_t code) {
                                acc = (acc << 9) | code;
                                bits += 9;
                                while (bits >= 8) {
                                    strip.push_back(uint8_t(acc >> (bits - 8)));
                                    bits -= 8;
                                }
                            };
                            put(256);
                            for (size_t i = 0; i < rows.size() && i < 200; ++i) put(rows[i]);
                            put(256);
                            for (size_t i = 200; i < rows.size(); ++i) put(rows[i]);
                            put(257);
                            if (bits) strip.push_back(uint8_t(acc << (8 - bits)));
                        }
                    }
                    if (fillOrder == 2) {
                        for (uint8_t& byte : strip) {
                            uint8_t r = 0;
                            for (int k = 0; k < 8; ++k) r |= uint8_t(((byte >> k) & 1) << (7 - k));
                            byte = r;
                        }
                    }
                    page.strips.push_back(strip);
                }
                TiffBuilder b;
                IfdBuilder& ifd = addStripPage(b, page);
                if (fillOrder == 2) ifd.add(266, Type::Short, {2});
                const Bytes file = b.build();
                const Host host{w, 16, bilevel ? 1 : 8};
                const Loaded plain = load(file, host);
                ASSERT_EQ(plain.status, FLT_OK) << what;
                EXPECT_EQ(plain.rows, bilevel ? pic.bits : gray) << what;
                OverclaimingReads hook;
                const Loaded hooked = load(file, host);
                EXPECT_EQ(hooked.status, FLT_OK) << what;
                EXPECT_EQ(hooked.rows, plain.rows) << what;
            }
        }
    }
}

}  // namespace
}  // namespace testkit
