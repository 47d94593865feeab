// Separated-plane pages: the interleavers on their own, the plane
// callback, the interleaver over a plane bitmap, and whole pages through
// fltLoad (planes in strips whose rows do not divide ImageLength, planes in
// tiles, CMYK planes with alpha).
#include "load/separated_planes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/entry_points.h"
#include "frame/thread_context.h"
#include "host/host_kernel.h"
#include "support/host_rig.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

// Spells 16-bit samples low byte first, for plane data as well as for expected output.
Bytes le16(std::initializer_list<uint16_t> values) {
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

TEST(InterleavePlanesTest, EightBitPlanes) {
    const Bytes p0 = {0x10, 0x11}, p1 = {0x20, 0x21}, p2 = {0x30, 0x31};
    const uint8_t* planes[] = {p0.data(), p1.data(), p2.data()};
    Bytes out(6, 0xEE);
    // The last three arguments are the number of planes, the pixels per row and the bits per
    // sample.
    interleavePlanes(out.data(), planes, 3, 2, 8);
    EXPECT_EQ(out, (Bytes{0x10, 0x20, 0x30, 0x11, 0x21, 0x31}));
}

TEST(InterleavePlanesTest, OneBitPlanes) {
    // Pixel 0 has bits 1, 0, 1; pixel 1 has 0, 1, 1; pixel 2 has 1, 1, 0.
    const Bytes p0 = {0xA0}, p1 = {0x60}, p2 = {0xC0};
    const uint8_t* planes[] = {p0.data(), p1.data(), p2.data()};
    // Nine bits need two bytes. Filling with ones beforehand proves that the 7 unused bits of the
    // second byte are cleared and not merely left alone.
    Bytes out(2, 0xFF);
    interleavePlanes(out.data(), planes, 3, 3, 1);
    EXPECT_EQ(out, (Bytes{0xAF, 0x00}));  // 101 011 110, then cleared bits
}

TEST(InterleavePlanesTest, SixteenBitPlanesAndOtherDepthsUntouched) {
    const Bytes p0 = le16({0x1234, 0x5678}), p1 = le16({0x9ABC, 0xDEF0});
    const uint8_t* planes[] = {p0.data(), p1.data()};
    Bytes out(8, 0);
    interleavePlanes(out.data(), planes, 2, 2, 16);
    EXPECT_EQ(out, le16({0x1234, 0x9ABC, 0x5678, 0xDEF0}));
    // A depth of 4 is ignored without any sign to the caller, so the filler must survive in full.
    Bytes untouched(8, 0xEE);
    interleavePlanes(untouched.data(), planes, 2, 2, 4);
    EXPECT_EQ(untouched, Bytes(8, 0xEE));
}

TEST(CmykPlanesToRgbTest, EightBitWithAndWithoutAlpha) {
    const Bytes c = {0, 0, 200}, m = {255, 255, 0}, y = {0, 0, 100}, k = {0, 128, 100}, a = {1, 2, 3};
    const uint8_t* planes[] = {c.data(), m.data(), y.data(), k.data()};
    Bytes rgb(9, 0xEE);
    cmykPlanesToRgb(rgb.data(), planes, nullptr, 3, 8);
    // Each colour is 255 minus the ink plus black, stopped at 0. The third pixel gives 255 - (200
    // + 100), held at 0, then 255 - 100 = 155 and 255 - (100 + 100) = 55.
    EXPECT_EQ(rgb, (Bytes{255, 0, 255, 127, 0, 127, 0, 155, 55}));
    Bytes rgba(12, 0xEE);
    // The alpha plane is passed apart from the four inks; its bytes are copied behind each pixel's
    // colours unchanged, and pixels grow from 3 to 4 bytes.
    cmykPlanesToRgb(rgba.data(), planes, a.data(), 3, 8);
    EXPECT_EQ(rgba, (Bytes{255, 0, 255, 1, 127, 0, 127, 2, 0, 155, 55, 3}));
}

TEST(CmykPlanesToRgbTest, SixteenBitKeepsFullPrecision) {
    const Bytes c = le16({0x1234}), zero = le16({0}), a = le16({0xBEEF});
    const uint8_t* planes[] = {c.data(), zero.data(), zero.data(), zero.data()};
    Bytes rgb(6, 0);
    cmykPlanesToRgb(rgb.data(), planes, nullptr, 1, 16);
    // 0xFFFF - 0x1234 = 0xEDCB. Going through 8 bits would lose the low byte, which is why the ink
    // value has four different digits.
    EXPECT_EQ(rgb, le16({0xEDCB, 0xFFFF, 0xFFFF}));
    Bytes rgba(8, 0);
    cmykPlanesToRgb(rgba.data(), planes, a.data(), 1, 16);
    EXPECT_EQ(rgba, le16({0xEDCB, 0xFFFF, 0xFFFF, 0xBEEF}));
}

// A plane bitmap of `planes` planes for a host bitmap, and the host bitmap.
class PlaneRig {
public:
    // Stacks the planes in one tall bitmap: plane k starts at row k * height, so 3 planes of 2
    // rows take 6 rows. The host bitmap has the plain height and its own pixel depth. Photometric
    // starts as 2; CMYK tests change it before they call interleave.
    PlaneRig(int32_t width, int32_t height, int32_t bits, int32_t planes, int32_t hostBits) {
        EXPECT_EQ(hostInitBitmap(&host, width, height, hostBits), 1);
        EXPECT_EQ(hostAllocBitmap(&host, 1), 1);
        EXPECT_EQ(hostInitBitmap(&plane, width, height * planes, bits), 1);
        EXPECT_EQ(hostAllocBitmap(&plane, 1), 1);
        rows.reset(host);
        std::memset(&d, 0, sizeof d);
        d.width = width;
        d.height = d.fullHeight = height;
        d.samplesPerPixel = d.bitsPerSampleCount = planes;
        for (int i = 0; i < planes; ++i) d.bitsPerSample[i] = bits;
        d.planarConfig = 2;
        d.photometric = 2;
    }
    ~PlaneRig() {
        hostFreeBitmap(&plane);
        hostFreeBitmap(&host);
    }
    void putPlaneRow(int32_t row, const Bytes& bytes) {
        // Pads the row with zeros to the bitmap's full line length, since that is the size handed
        // to the kernel. The bytes given must not exceed one line.
        Bytes line(size_t(plane.bytesPerLine), 0);
        std::memcpy(line.data(), bytes.data(), bytes.size());
        ASSERT_EQ(hostPutRows(&plane, line.data(), row, uint32_t(line.size())), 1);
    }
    Status interleave() {
        // The clip covers the full height of the host. The 77 is an arbitrary caller value that a
        // test can look for in the recorded deliveries.
        return interleavePlanesToHost(&host, &plane, d, ClipRows{0, host.height}, &rows, &RowCollector::callback, 77);
    }

    HostBitmap host{}, plane{};
    ImageDescriptor d;
    RowCollector rows;
};

TEST(InterleavePlanesToHostTest, RgbRowsOneCallEach) {
    PlaneRig rig(2, 2, 8, 3, 24);
    // Indexed by row of the plane bitmap: entries 0 and 1 are the two rows of the first plane, 2
    // and 3 of the second, 4 and 5 of the third.
    const Bytes planes[6] = {{10, 11}, {12, 13}, {20, 21}, {22, 23}, {30, 31}, {32, 33}};
    for (int32_t r = 0; r < 6; ++r) rig.putPlaneRow(r, planes[r]);
    // Set on the plane bitmap alone, and before interleaving, so finding it on the host afterwards
    // shows that it was carried over.
    rig.plane.bitmapFlags |= BITMAP_SIGNED;
    ASSERT_EQ(rig.interleave(), FLT_OK);
    EXPECT_EQ(rig.rows.packedRows(6), (Bytes{10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33}));
    EXPECT_EQ(rig.rows.problems(), "");
    ASSERT_EQ(rig.rows.deliveries().size(), 2u);
    EXPECT_EQ(rig.rows.deliveries()[0].user, 77u);
    EXPECT_NE(rig.host.bitmapFlags & BITMAP_SIGNED, 0u);  // copied from the planes
}

TEST(InterleavePlanesToHostTest, CmykPlanesWithAlphaIntoThirtyTwoBits) {
    PlaneRig rig(1, 1, 8, 5, 32);
    rig.d.photometric = 5;
    // Full magenta with no other ink turns into 255, 0, 255. The fifth plane holds 0x42 and must
    // arrive as the fourth byte, not take part in the colour sum.
    for (int32_t k = 0; k < 5; ++k) rig.putPlaneRow(k, {uint8_t(k == 1 ? 255 : k == 4 ? 0x42 : 0)});
    ASSERT_EQ(rig.interleave(), FLT_OK);
    EXPECT_EQ(rig.rows.packedRows(4), (Bytes{255, 0, 255, 0x42}));
}

TEST(InterleavePlanesToHostTest, OneBitCmykPlanesGivePaletteIndices) {
    PlaneRig rig(2, 1, 1, 4, 4);
    rig.d.photometric = 5;
    // Pixel 0: cyan and black; pixel 1: magenta only.
    for (int32_t k = 0; k < 4; ++k) rig.putPlaneRow(k, {uint8_t((k == 0 || k == 3 ? 0x80 : 0) | (k == 1 ? 0x40 : 0))});
    ASSERT_EQ(rig.interleave(), FLT_OK);
    // One bit per plane makes a 4-bit pixel with the first plane on top: cyan and black give 1001
    // = 9, magenta gives 0100 = 4, packed into 0x94. No colour conversion takes place.
    EXPECT_EQ(rig.rows.packedRows(1), (Bytes{0x94}));
}

TEST(InterleavePlanesToHostTest, RefusedLayouts) {
    {
        PlaneRig rig(2, 2, 8, 2, 16);  // two planes, three needed
        EXPECT_EQ(rig.interleave(), FLT_ERR_IMAGE_TYPE);
        // The refusal comes before any row is handed out, so the host never sees part of an image.
        EXPECT_TRUE(rig.rows.deliveries().empty());
    }
    {
        PlaneRig rig(2, 2, 4, 4, 16);  // 4-bit CMYK cannot be converted
        rig.d.photometric = 5;
        EXPECT_EQ(rig.interleave(), FLT_ERR_IMAGE_TYPE);
    }
}

TEST(InterleavePlanesToHostTest, CallbackAnswerStops) {
    PlaneRig rig(2, 4, 8, 3, 24);
    // The negative answer must come back unchanged as the status, and the remaining two of the
    // four rows must not be delivered.
    rig.rows.answerAt(2, -3);
    EXPECT_EQ(rig.interleave(), -3);
    EXPECT_EQ(rig.rows.deliveries().size(), 2u);
}

TEST(PlaneRowCallbackTest, StoresRowsAndAnswersWhetherStored) {
    HostBitmap plane{};
    ASSERT_EQ(hostInitBitmap(&plane, 4, 6, 8), 1);
    ASSERT_EQ(hostAllocBitmap(&plane, 1), 1);
    const Bytes rows = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(planeRowCallback(nullptr, &plane, rows.data(), ROW_ALWAYS, 2, 2, 0), 1);
    // Lines are 4 bytes long, so row 2 starts at byte 8 and the two rows end at byte 16.
    EXPECT_EQ(Bytes(plane.pixels + 8, plane.pixels + 16), rows);

    // The value travels through the calling thread's context instead of an argument. It has to be
    // set before the call, and the call has to carry ROW_EX.
    ThreadContext* context = obtainThreadContext();
    ASSERT_NE(context, nullptr);
    context->planeRowValue = 0x5A5A;
    EXPECT_EQ(planeRowCallback(nullptr, &plane, rows.data(), ROW_ALWAYS | ROW_EX, 4, 1, 0), 1);
    EXPECT_EQ(plane.hostReserved24[0], 0x5A5Au);  // the kernel keeps the value it was given
    EXPECT_EQ(Bytes(plane.pixels + 16, plane.pixels + 20), Bytes(rows.begin(), rows.begin() + 4));

    // The bitmap has 6 rows, so row 6 is the first one outside it. The answer is 0 where a stored
    // row gives 1.
    EXPECT_EQ(planeRowCallback(nullptr, &plane, rows.data(), ROW_ALWAYS, 6, 1, 0), 0);  // past the end
    hostFreeBitmap(&plane);
}

// ---- Whole pages through fltLoad ----

// A planar RGB page whose planes are cut into strips of rowsPerStrip rows.
std::vector<uint8_t> planarStripFile(const Bytes& planes, uint32_t width, uint32_t height,
                                     uint32_t rowsPerStrip, uint16_t samples, uint16_t photometric) {
    TiffBuilder b;
    StripPage page;
    page.width = width;
    page.height = height;
    page.samplesPerPixel = samples;
    page.photometric = photometric;
    page.planarConfig = 2;
    page.rowsPerStrip = rowsPerStrip;
    // Strips are listed plane by plane, all of the first plane before the second, and a plane
    // always begins with a new strip.
    for (uint32_t s = 0; s < samples; ++s)
        for (uint32_t y = 0; y < height; y += rowsPerStrip) {
            const size_t from = (s * height + y) * width;
            // The last strip of a plane holds what is left: 10 rows in strips of 4 give 4, 4 and
            // 2. Taking a full strip there would pull in rows of the next plane.
            const size_t n = std::min(rowsPerStrip, height - y) * width;
            page.strips.emplace_back(planes.begin() + ptrdiff_t(from), planes.begin() + ptrdiff_t(from + n));
        }
    IfdBuilder& ifd = addStripPage(b, page);
    // Tag 338 (ExtraSamples) declares one sample beyond the colours as alpha with value 2. It is
    // needed for a fourth sample in RGB or a fifth in CMYK; four samples of CMYK are all inks.
    if (samples > 4 || (samples == 4 && photometric == 2)) ifd.add(338, Type::Short, {2});
    return b.build();
}

// Computes the expected result independently of the loader. Planes lie back to back without strip
// padding, so plane s starts at s * pixels.
Bytes interleaved(const Bytes& planes, size_t pixels, size_t samples) {
    Bytes out;
    for (size_t i = 0; i < pixels; ++i)
        for (size_t s = 0; s < samples; ++s) out.push_back(planes[s * pixels + i]);
    return out;
}

TEST(SeparatedPlanesLoadTest, StripsThatDoNotDivideTheImage) {
    const uint32_t width = 5, height = 10;
    const Bytes planes = patternBytes(width * height * 3, 31);
    // Sizes 4 and 3 leave a short last strip, 10 puts a plane in a single strip and 1 gives each
    // row its own. Counting full strips of 4 would place the second plane at row 12 instead of 10.
    for (uint32_t rowsPerStrip : {4u, 3u, 10u, 1u}) {
        SCOPED_TRACE("RowsPerStrip " + std::to_string(rowsPerStrip));
        TempFile file(planarStripFile(planes, width, height, rowsPerStrip, 3, 2));
        LoadCall call(file.path(), width, height, 24);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().packedRows(width * 3), interleaved(planes, width * height, 3));
        EXPECT_EQ(call.rows().problems(), "");
    }
}

TEST(SeparatedPlanesLoadTest, RgbaPlanesAndClipRows) {
    const uint32_t width = 3, height = 8;
    const Bytes planes = patternBytes(width * height * 4, 33);
    TempFile file(planarStripFile(planes, width, height, 3, 4, 2));
    LoadCall call(file.path(), width, height, 32);
    ASSERT_EQ(fltLoad(call.request()), FLT_OK);
    EXPECT_EQ(call.rows().packedRows(width * 4), interleaved(planes, width * height, 4));

    // Clip rows count within each plane: rows 2..4 of the host come out
    // right, whichever plane they were read from.
    LoadCall clipped(file.path(), width, height, 32);
    // Asks for 3 rows starting at row 2 at full width. With strips of 3 rows this range begins
    // inside the first strip and ends inside the second, in all four planes.
    clipped.clip(0, 2, width, 3, width, height);
    ASSERT_EQ(fltLoad(clipped.request()), FLT_OK);
    const Bytes all = interleaved(planes, width * height, 4);
    // Compares the requested rows alone; nothing is claimed about what the host holds outside the
    // clip.
    for (int32_t r = 2; r < 5; ++r)
        EXPECT_EQ(Bytes(clipped.rows().row(r), clipped.rows().row(r) + width * 4),
                  Bytes(all.begin() + r * width * 4, all.begin() + (r + 1) * width * 4))
            << "row " << r;
}

TEST(SeparatedPlanesLoadTest, PlanesInTiles) {
    const uint32_t width = 20, height = 40, tile = 16;
    const Bytes planes = patternBytes(width * height * 3, 35);
    TiffBuilder b;
    std::vector<Value> offsets, counts;
    // Tiles run plane first, then down, then across: 2 across and 3 down make 6 per plane and 18
    // in all. Offsets and counts are filled together so that entry i of both means the same tile.
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t ty = 0; ty < height; ty += tile)
            for (uint32_t tx = 0; tx < width; tx += tile) {
                Bytes t;
                for (uint32_t y = ty; y < ty + tile; ++y)
                    for (uint32_t x = tx; x < tx + tile; ++x)
                        t.push_back(x < width && y < height ? planes[(s * height + y) * width + x] : 0xEE);
                const BlobRef blob = b.addBlob(t);
                offsets.push_back(blob);
                counts.push_back(Value::sizeOf(blob));
            }
    IfdBuilder& ifd = b.addIfd();
    ifd.add(256, Type::Short, {width}).add(257, Type::Short, {height});
    ifd.add(258, Type::Short, {8, 8, 8}).add(259, Type::Short, {1}).add(262, Type::Short, {2});
    // Tag 284 with value 2 marks the planes as separate, which is what makes the 18 entries in
    // tags 324 and 325 count per plane instead of per pixel group.
    ifd.add(277, Type::Short, {3}).add(284, Type::Short, {2});
    ifd.add(322, Type::Short, {tile}).add(323, Type::Short, {tile});
    ifd.add(324, Type::Long, offsets).add(325, Type::Long, counts);
    TempFile file(b.build());
    LoadCall call(file.path(), width, height, 24);
    ASSERT_EQ(fltLoad(call.request()), FLT_OK);
    EXPECT_EQ(call.rows().packedRows(width * 3), interleaved(planes, width * height, 3));
    EXPECT_EQ(call.rows().problems(), "");
}

}  // namespace
}  // namespace testkit
