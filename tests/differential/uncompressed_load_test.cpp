// libtiff writes uncompressed pages in every layout the uncompressed reader
// takes; fltLoad must deliver libtiff's decoded samples as the host holds
// them: 16-bit samples least significant byte first, 12-bit samples
// repacked, extra samples other than alpha dropped, negative samples set to
// 0, separated planes interleaved, and CMYK, CIELab and YCbCr converted to
// RGB by the module's conversions applied to libtiff's samples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/colour_conversions.h"
#include "frame/entry_points.h"
#include "support/host_rig.h"
#include "support_libtiff/libtiff_layouts.h"
#include "tiff/image_descriptor.h"

namespace testkit {

void PrintTo(const Layout& layout, std::ostream* out);

namespace {

using Bytes = std::vector<uint8_t>;

// ---- The layouts ----

Layout make(const std::string& name, uint32_t seed, LayoutParams p) {
    Layout l;
    l.name = name;
    l.p = p;
    l.seed = seed;
    return l;
}

LayoutParams params(uint16_t bits, uint16_t samples, uint16_t photometric, uint16_t extra = 0) {
    LayoutParams p;
    p.bitsPerSample = bits;
    p.samplesPerPixel = samples;
    p.photometric = photometric;
    p.extraSamples = extra;
    return p;
}

// Layouts of the shared table that are uncompressed, and more of our own:
// FillOrder 2, CMYK with alpha, every YCbCr subsampling, partial edge
// tiles of every kind, planes in tiles, signed samples in both orders.
std::vector<Layout> uncompressedLayouts() {
    std::vector<Layout> out;
    for (const Layout& l : libtiffLayouts())
        if (l.p.compression == 1) out.push_back(l);

    uint32_t seed = 700;
    auto add = [&](const std::string& name, LayoutParams p) { out.push_back(make(name, seed++, p)); };
    auto mm = [](LayoutParams p) {
        p.bigEndian = true;
        return p;
    };
    auto fill2 = [](LayoutParams p) {
        p.fillOrder = 2;
        return p;
    };
    auto tiled = [](LayoutParams p, uint32_t w, uint32_t h) {
        p.tileWidth = w;
        p.tileLength = h;
        return p;
    };
    auto planar = [](LayoutParams p) {
        p.planar = 2;
        return p;
    };
    auto strips = [](LayoutParams p, uint32_t rows) {
        p.rowsPerStrip = rows;
        return p;
    };
    auto ycbcr = [](uint16_t h, uint16_t v) {
        LayoutParams p = params(8, 3, 6);
        p.ycbcrH = h;
        p.ycbcrV = v;
        p.width = 45;  // not a multiple of any subsampling
        p.height = 36;
        return p;
    };
    auto signedSamples = [](LayoutParams p) {
        p.sampleFormat = 2;
        return p;
    };

    add("gray1_fill2_ii", fill2(params(1, 1, 0)));
    add("gray4_fill2_mm", mm(fill2(params(4, 1, 1))));
    add("gray8_fill2_ii", fill2(params(8, 1, 1)));
    add("gray2_one_strip_mm", mm(strips(params(2, 1, 1), 0)));
    add("gray12_tiled_mm", mm(tiled(params(12, 1, 1), 16, 16)));
    add("gray16_planar_one_sample_mm", mm(planar(params(16, 1, 1))));
    add("gray8_signed_mm", mm(signedSamples(params(8, 1, 1))));
    add("rgb16_signed_mm", mm(signedSamples(params(16, 3, 2))));
    add("rgba16_mm", mm(params(16, 4, 2, 1)));
    add("rgb8_alpha_extra_ii", params(8, 5, 2, 2));
    add("rgb16_alpha_extra_mm", mm(params(16, 5, 2, 2)));
    add("rgb8_tiled_partial_mm", mm(tiled(params(8, 3, 2), 16, 16)));
    add("rgba8_tiled_ii", tiled(params(8, 4, 2, 1), 32, 16));
    add("palette8_tiled_ii", tiled(params(8, 1, 3), 16, 32));
    add("bilevel_tiled_fill2_mm", mm(fill2(tiled(params(1, 1, 0), 16, 16))));
    add("gray16_tiled_ii", tiled(params(16, 1, 1), 16, 16));
    add("cmyk8_alpha_ii", params(8, 5, 5, 1));
    add("cmyk8_alpha_mm", mm(params(8, 5, 5, 1)));
    add("cmyk16_mm", mm(params(16, 4, 5)));
    add("cmyk16_alpha_ii", params(16, 5, 5, 1));
    add("cmyk8_tiled_mm", mm(tiled(params(8, 4, 5), 16, 16)));
    add("cielab16_ii", params(16, 3, 8));
    add("cielab8_tiled_mm", mm(tiled(params(8, 3, 8), 16, 16)));
    add("ycbcr11_ii", ycbcr(1, 1));
    add("ycbcr21_ii", ycbcr(2, 1));
    add("ycbcr22_mm", mm(ycbcr(2, 2)));
    add("ycbcr41_ii", ycbcr(4, 1));
    add("ycbcr42_ii", ycbcr(4, 2));
    add("ycbcr44_mm", mm(ycbcr(4, 4)));
    add("ycbcr12_ii", ycbcr(1, 2));
    add("ycbcr42_strips_ii", strips(ycbcr(4, 2), 6));
    add("ycbcr21_tiled_ii", tiled(ycbcr(2, 1), 16, 16));
    add("ycbcr22_tiled_mm", mm(tiled(ycbcr(2, 2), 32, 16)));
    add("rgb8_planar_strips_ii", strips(planar(params(8, 3, 2)), 7));
    add("rgb8_planar_one_strip_mm", mm(strips(planar(params(8, 3, 2)), 0)));
    add("rgba8_planar_mm", mm(planar(params(8, 4, 2, 1))));
    add("rgba16_planar_ii", planar(params(16, 4, 2, 1)));
    add("rgb16_planar_tiled_mm", mm(tiled(planar(params(16, 3, 2)), 16, 16)));
    add("cmyk8_planar_alpha_ii", planar(params(8, 5, 5, 1)));
    add("cmyk16_planar_mm", mm(planar(params(16, 4, 5))));
    add("cmyk8_planar_tiled_ii", tiled(planar(params(8, 4, 5)), 16, 32));
    return out;
}

// ---- What the host must receive ----

bool isCmyk(const LibtiffTags& t) { return t.photometric == 5; }

// Whether the module takes the page as signed: libtiff writes SampleFormat
// once per sample, and the module reads the value only when it sits in the
// entry itself (one or two samples).
// Signed pages of any number of samples (SampleFormat with its values at
// an offset included) are read as signed.
bool readAsSigned(const LibtiffTags& t) { return t.sampleFormat == 2; }

// Bits per pixel of the host bitmap: the colour samples, plus one alpha
// sample where the page keeps one (RGB and CMYK with extra samples).
int32_t hostDepth(const LibtiffTags& t) {
    const int32_t bits = t.bitsPerSample;
    const int32_t extra = int32_t(t.extraSampleTypes.size());
    if (isCmyk(t)) {
        if (bits < 8) return 4 * bits;
        return 3 * bits + (extra > 0 ? bits : 0);
    }
    const int32_t colour = (t.samplesPerPixel - extra) * bits;
    if (extra > 0 && (colour == 24 || colour == 48)) return colour + bits;
    return colour;
}

uint32_t sampleAt(const uint8_t* p, size_t i, uint32_t bits) {
    if (bits == 8) return p[i];
    uint16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}
void putSample(Bytes& out, uint32_t v, uint32_t bits) {
    out.push_back(uint8_t(v));
    if (bits == 16) out.push_back(uint8_t(v >> 8));
}

// The 12-bit repacking, pair by pair: S0 + S1·4096 as a little-endian
// 24-bit number; an odd last sample as a 16-bit value whose top 4 bits are
// those the row held after it (the sample's own low 4 bits).
Bytes repackTwelve(const uint8_t* row, uint32_t width) {
    Bytes out;
    auto sample = [&](uint32_t i) {
        const uint64_t bit = uint64_t(i) * 12;
        const uint32_t v = uint32_t(row[bit / 8]) << 8 | (bit / 8 + 1 < (width * 12 + 7) / 8 ? row[bit / 8 + 1] : 0);
        return (bit % 8 == 0 ? v >> 4 : v) & 0xFFF;
    };
    for (uint32_t i = 0; i + 1 < width; i += 2) {
        const uint32_t v = sample(i) + sample(i + 1) * 4096;
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    if (width & 1) {
        const uint32_t s = sample(width - 1);
        const uint32_t v = s | (s & 0xF) << 12;
        out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    return out;
}

// One host pixel from the samples of one stored pixel (colour samples
// first, then the extra samples).
void hostPixel(const LibtiffTags& t, const std::vector<uint32_t>& s, bool clamp, Bytes& out) {
    const uint32_t bits = t.bitsPerSample;
    const uint32_t maximum = bits == 16 ? 0xFFFF : 0xFF;
    const uint32_t sign = bits == 16 ? 0x8000 : 0x80;
    const uint32_t depth = uint32_t(hostDepth(t));
    const uint32_t kept = isCmyk(t) ? 4 + (depth == 4 * bits) : depth / bits;
    std::vector<uint32_t> v(s.begin(), s.begin() + kept);
    if (clamp)
        for (uint32_t& x : v)
            if (x & sign) x = 0;
    if (isCmyk(t)) {
        auto ink = [&](uint32_t c) {
            const int64_t r = int64_t(maximum) - c - v[3];
            return uint32_t(r < 0 ? 0 : r);
        };
        const uint32_t alpha = kept == 5 ? v[4] : 0;
        v = {ink(v[0]), ink(v[1]), ink(v[2])};
        if (kept == 5) v.push_back(alpha);
    }
    for (uint32_t x : v) putSample(out, x, bits);
}

Bytes convertLabRow(const LibtiffTags& t, Bytes row, uint32_t width) {
    const int32_t depth = hostDepth(t);
    if (t.bitsPerSample == 16)
        labToRgb16(row.data(), int32_t(width), depth / 16);
    else
        labToRgb8(row.data(), int32_t(width), depth / 8);
    return row;
}

// YCbCr: each row of data units through the module's block conversion with
// the default tables (the layouts write the default ReferenceBlackWhite).
Bytes ycbcrImage(const LibtiffPage& page) {
    const LibtiffTags& t = page.tags;
    const DecodedGrid g = t.grid();
    ImageDescriptor d;
    std::memset(&d, 0, sizeof d);
    const uint32_t refBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    std::memcpy(d.refBlackWhite, refBlackWhite, sizeof refBlackWhite);
    d.ycbcrCoeff[0] = 299;
    d.ycbcrCoeff[1] = 587;
    d.ycbcrCoeff[2] = 114;
    buildYcbcrTables(d);
    const int32_t width = int32_t(g.cols * t.ycbcrH);
    const size_t stride = size_t(ycbcrBlockStride(width));
    Bytes block(size_t(ycbcrBlocksOutputSize(width, t.ycbcrH, t.ycbcrV)) + stride, 0);
    Bytes out;
    for (uint32_t r = 0; r < g.rows; ++r) {
        ycbcrBlocksToRgb(page.samples.data() + r * g.rowBytes(), block.data(), width, t.ycbcrH,
                         t.ycbcrV, d.ycbcrTables);
        for (uint32_t j = 0; j < t.ycbcrV && r * t.ycbcrV + j < t.height; ++j)
            out.insert(out.end(), block.begin() + ptrdiff_t(j * stride),
                       block.begin() + ptrdiff_t(j * stride + t.width * 3));
    }
    return out;
}

// The rows the host must hold, packed, top to bottom.
Bytes expectedImage(const LibtiffPage& page, bool keepSigned) {
    const LibtiffTags& t = page.tags;
    if (t.photometric == 6) return ycbcrImage(page);
    const DecodedGrid g = t.grid();
    const uint32_t bits = t.bitsPerSample;
    const bool clamp = readAsSigned(t) && !keepSigned;
    Bytes out;
    if (bits != 8 && bits != 16) {
        // Packed samples go as they are; one 12-bit sample is repacked.
        for (uint32_t y = 0; y < t.height; ++y) {
            const uint8_t* row = page.samples.data() + y * g.rowBytes();
            if (bits == 12 && t.samplesPerPixel == 1) {
                const Bytes repacked = repackTwelve(row, t.width);
                out.insert(out.end(), repacked.begin(), repacked.end());
            } else {
                out.insert(out.end(), row, row + g.rowBytes());
            }
        }
        return out;
    }
    const bool separated = t.planar == 2 && t.samplesPerPixel > 1;
    std::vector<uint32_t> s(t.samplesPerPixel);
    for (uint32_t y = 0; y < t.height; ++y) {
        Bytes row;
        for (uint32_t x = 0; x < t.width; ++x) {
            for (uint32_t k = 0; k < t.samplesPerPixel; ++k)
                s[k] = separated ? sampleAt(page.samples.data() + k * g.planeBytes() + y * g.rowBytes(), x, bits)
                                 : sampleAt(page.samples.data() + y * g.rowBytes(), size_t(x) * t.samplesPerPixel + k, bits);
            hostPixel(t, s, clamp, row);
        }
        if (t.photometric == 8) row = convertLabRow(t, row, t.width);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

class UncompressedLoadTest : public ::testing::TestWithParam<Layout> {};

TEST_P(UncompressedLoadTest, DeliversLibtiffSamples) {
    const Layout& layout = GetParam();
    TempFile file(layout.name + ".tif");
    std::string error;
    ASSERT_TRUE(layout.write(file.path(), &error)) << error;
    for (int pageNumber = 1; pageNumber <= layout.p.pages; ++pageNumber) {
        SCOPED_TRACE("page " + std::to_string(pageNumber));
        LibtiffPage page;
        ASSERT_TRUE(readLibtiffPage(file.path(), pageNumber, page, false, &error)) << error;
        const LibtiffTags& t = page.tags;
        const int32_t depth = hostDepth(t);
        const size_t rowBytes = packedRowBytes(t.width, depth);
        for (bool keepSigned : {false, true}) {
            if (keepSigned && !readAsSigned(t)) continue;
            SCOPED_TRACE(keepSigned ? "signed kept" : "signed clamped");
            LoadCall call(file.path(), int32_t(t.width), int32_t(t.height), depth);
            call.page(pageNumber).optionFlags(keepSigned ? 0x80 : 0);
            ASSERT_TRUE(call.ready());
            if (isCmyk(t) && t.bitsPerSample != 1 && t.bitsPerSample != 8 && t.bitsPerSample != 16) {
                // CMYK of 2 or 4 bits a sample has no RGB conversion.
                EXPECT_EQ(fltLoad(call.request()), FLT_ERR_IMAGE_TYPE);
                EXPECT_TRUE(call.rows().deliveries().empty());
                continue;
            }
            ASSERT_EQ(fltLoad(call.request()), FLT_OK);
            EXPECT_EQ(call.rows().problems(), "");
            Bytes expected = expectedImage(page, keepSigned);
            Bytes got = call.rows().packedRows(rowBytes);
            if (depth == 12 && t.width % 2 == 1)
                // The last byte's top half lies past the last sample.
                for (size_t at = rowBytes - 1; at < got.size() && at < expected.size(); at += rowBytes)
                    got[at] &= 0x0F, expected[at] &= 0x0F;
            ASSERT_EQ(got.size(), expected.size());
            size_t firstDifference = 0;
            while (firstDifference < got.size() && got[firstDifference] == expected[firstDifference])
                ++firstDifference;
            EXPECT_EQ(firstDifference, got.size())
                << "first difference at row " << firstDifference / rowBytes << ", byte "
                << firstDifference % rowBytes << ": got " << int(got[firstDifference]) << ", expected "
                << int(expected[firstDifference]);
            if (readAsSigned(t)) {
                EXPECT_EQ((call.bitmap().bitmapFlags & BITMAP_SIGNED) != 0, keepSigned);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, UncompressedLoadTest, ::testing::ValuesIn(uncompressedLayouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

// Clip rows of a libtiff page in tiles, in strips and in planes: the rows of
// the clip arrive as in a whole load, and only rows that overlap the clip
// are delivered for untiled pages.
TEST(UncompressedClipTest, ClipRowsMatchTheWholeLoad) {
    for (const Layout& layout : uncompressedLayouts()) {
        if (layout.name != "rgb8_tiled_partial_mm" && layout.name != "rgb8_planar_strips_ii" &&
            layout.name != "ycbcr22_mm" && layout.name != "gray8_mm")
            continue;
        SCOPED_TRACE(layout.name);
        TempFile file(layout.name + ".tif");
        ASSERT_TRUE(layout.write(file.path()));
        LibtiffPage page;
        ASSERT_TRUE(readLibtiffPage(file.path(), 1, page, false));
        const int32_t depth = hostDepth(page.tags);
        const int32_t w = int32_t(page.tags.width), h = int32_t(page.tags.height);
        const size_t rowBytes = packedRowBytes(w, depth);
        const Bytes expected = expectedImage(page, false);
        LoadCall call(file.path(), w, h, depth);
        call.clip(3, 7, 10, 13, w, h);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        for (int32_t r = 7; r < 20; ++r)
            EXPECT_EQ(Bytes(call.rows().row(r), call.rows().row(r) + rowBytes),
                      Bytes(expected.begin() + ptrdiff_t(r * rowBytes),
                            expected.begin() + ptrdiff_t((r + 1) * rowBytes)))
                << "row " << r;
        if (page.tags.tiled || page.tags.planar == 2) continue;
        for (const RowDelivery& d : call.rows().deliveries()) {
            EXPECT_LT(d.firstRow, 20);
            EXPECT_GT(d.firstRow + d.rowCount, 7);
        }
    }
}

}  // namespace
}  // namespace testkit
