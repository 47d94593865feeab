// fltLoad on built files: the request (file name, page number), the hand-off
// of private pages, refused layouts, the palettes made for the host, the
// clip rectangle through every rotation, the trimming of overlapping strips,
// the callback's answer, signed samples and the host bitmap check.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qxtif/entry_points.h"
#include "qxtif/status.h"
#include "qxtif/host_kernel.h"
#include "qxtif/requests.h"
#include "kernel/kernel_diagnostics.h"
#include "support/host_rig.h"
#include "support/private_format.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;
using MoreTags = std::function<void(TiffBuilder&, IfdBuilder&)>;

// Every test must leave the kernel as it found it.
class LoadDriver : public ::testing::Test {
protected:
    // The snapshot is taken before the test body, and TearDown compares against it, not against
    // zero, so whatever was already live does not count.
    void SetUp() override { kernelGetCounters(&before_); }
    // The locals of the test body, such as its LoadCall and TempFile, are destroyed before this
    // runs. What still differs from the snapshot was therefore left behind by the calls under test
    // or by the helpers.
    void TearDown() override {
        KernelCounters after{};
        kernelGetCounters(&after);
        EXPECT_EQ(after.liveBlocks, before_.liveBlocks) << "blocks left allocated";
        EXPECT_EQ(after.openHandles, before_.openHandles) << "files left open";
        EXPECT_EQ(after.liveBitmaps, before_.liveBitmaps) << "bitmaps left live";
    }
    KernelCounters before_{};
};

// A single-page file of one or more strips, with more tags added by `more`.
Bytes pageFile(const StripPage& page, ByteOrder order = ByteOrder::Little,
               const MoreTags& more = {}) {
    TiffBuilder b(order);
    // The page's own tags go in first, then `more` adds to the same directory, and build() comes
    // last so that the file holds both. The check matters because calling an empty std::function
    // throws.
    IfdBuilder& ifd = addStripPage(b, page);
    if (more) more(b, ifd);
    return b.build();
}

// An uncompressed page of one strip holding `data`; without data, of no
// strip yet.
StripPage plainPage(uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                    uint16_t photometric, Bytes data) {
    StripPage p;
    p.width = width;
    p.height = height;
    p.bitsPerSample = bits;
    p.samplesPerPixel = samples;
    p.photometric = photometric;
    // Empty data leaves the strip list empty, so a caller can first set compression, planes or
    // rows per strip and then append its own strips.
    if (!data.empty()) p.strips = {std::move(data)};
    return p;
}

size_t rowBytesOf(const StripPage& p) {
    // Counts all samples of a pixel together, so it fits pages with interleaved samples; a page of
    // separate planes has rows of one sample each.
    return packedRowBytes(p.width, int64_t{p.bitsPerSample} * p.samplesPerPixel);
}

// PackBits of rows of `width` bytes, each row in literal runs of its own.
Bytes packBitsLiterals(const Bytes& in, size_t width) {
    // A row of 300 bytes becomes runs of 128, 128 and 44 bytes with the headers 127, 127 and 43.
    // No run crosses a row end, and no run repeats a byte, so the output is always a little longer
    // than the input.
    Bytes out;
    for (size_t row = 0; row < in.size(); row += width)
        for (size_t at = row; at < std::min(in.size(), row + width); at += 128) {
            // The shortest of three limits: the 128 bytes a literal run can hold, what is left of
            // the input, and what is left of this row.
            const size_t n = std::min({size_t(128), in.size() - at, row + width - at});
            // A PackBits header of 0 to 127 announces that number plus one literal bytes, hence n
            // - 1. Since n is between 1 and 128, the header never falls into the range used for
            // repeats.
            out.push_back(uint8_t(n - 1));
            out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + n));
        }
    return out;
}

TEST_F(LoadDriver, NullFileNameOpensNothing) {
    TempFile file(minimalStripFile(ByteOrder::Little, 8, 4, 8, 1, 1));
    LoadCall call(file.path(), 8, 4, 8);
    ASSERT_TRUE(call.ready());
    call.noFileName();
    // The reset comes after the file and the call have been set up, so that the opens and
    // allocations checked below are those of fltLoad alone. Moved further up, it would count the
    // work of the helpers too.
    kernelResetCounters();
    EXPECT_EQ(fltLoad(call.request()), FLT_ERR_NO_FILENAME);
    KernelCounters after{};
    kernelGetCounters(&after);
    EXPECT_EQ(after.opens, 0u);
    EXPECT_EQ(after.allocations, 0u);
    EXPECT_TRUE(call.rows().deliveries().empty());
}

// Pages 1..3 hold rows of the bytes 1, 2 and 3.
TEST_F(LoadDriver, PageNumberPicksThePageAndBeyondTheLastLoadsTheLast) {
    TiffBuilder b;
    for (uint8_t fill = 1; fill <= 3; ++fill)
        addStripPage(b, plainPage(8, 4, 8, 1, 1, Bytes(32, fill)));
    TempFile file(b.build());
    // Page 0 and page 1 both mean the first page. From 4 up to the largest int32_t the last page
    // is loaded, with no error for the host.
    const struct {
        int32_t page;
        uint8_t fill;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {1000, 3}, {0x7FFFFFFF, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        LoadCall call(file.path(), 8, 4, 8);
        ASSERT_TRUE(call.ready());
        call.page(c.page);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        // Each page is 8 x 4 at one byte per pixel, so 32 equal bytes tell which page was loaded.
        EXPECT_EQ(call.rows().packedRows(8), Bytes(32, c.fill));
    }
}

// The photometric interpretation of a private page is the sibling's
// business: a YCbCr page of 16-bit samples, refused for any other
// compression, is handed on all the same.
TEST_F(LoadDriver, PrivatePagesGoToTheSiblingWhateverTheirPhotometric) {
    // Compression 33001 appears with both raw and run-length rows, so the tag number alone does
    // not settle the coding of the rows.
    const struct {
        uint16_t compression;
        PrivateRows coding;
        uint16_t depth;
    } cases[] = {{33001, PrivateRows::Raw, 8},
                 {34710, PrivateRows::RunLength, 8},
                 {33001, PrivateRows::RunLength, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.compression) + " depth " + std::to_string(c.depth));
        const PrivateImage image = privatePicture(29, 7, c.depth, 4);
        TiffBuilder b;
        // The directory now claims three 16-bit YCbCr samples (tags 277, 258 and 262), while the
        // private data inside holds pixels of c.depth bits. The host bitmap is made for c.depth,
        // so the load can only succeed if the private data, not these tags, decides the layout.
        addPrivatePage(b, image, privateFile(image, c.coding), c.compression)
            .set(258, Type::Short, {16, 16, 16})
            .set(262, Type::Short, {6})
            .set(277, Type::Short, {3});
        TempFile file(b.build());
        LoadCall call(file.path(), 29, 7, c.depth);
        ASSERT_TRUE(call.ready());
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        EXPECT_EQ(call.rows().packedRows(privateRowBytes(29, c.depth)), image.rows);
    }
}

TEST_F(LoadDriver, YcbcrPagesItCannotTakeAreRefusedBeforeTheBitmapIsTouched) {
    // 32 pixels of three 16-bit samples take 6 bytes each, 192 in all. The data is complete, so
    // the refusal cannot come from a short strip.
    StripPage deep = plainPage(8, 4, 16, 3, 6, Bytes(8 * 4 * 6, 0x40));
    StripPage planar = plainPage(8, 4, 8, 3, 6, {});
    planar.planarConfig = 2;
    planar.strips = {Bytes(32, 1), Bytes(32, 2), Bytes(32, 3)};
    // The depths 48 and 24 match what the pages hold, so that the answer is about the image type
    // and not about a bitmap of the wrong depth.
    const struct {
        const char* name;
        StripPage page;
        int32_t depth;
    } cases[] = {{"16 bits per sample", deep, 48}, {"separate planes", planar, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resolution 300 and orientation 3 are there to be noticed: had the driver described the
        // bitmap before refusing the page, these values would have replaced the markers set below.
        TempFile file(pageFile(c.page, ByteOrder::Little, [](TiffBuilder&, IfdBuilder& ifd) {
            ifd.add(282, Type::Rational, {300, 1}).add(283, Type::Rational, {300, 1});
            ifd.add(274, Type::Short, {3});
        }));
        LoadCall call(file.path(), 8, 4, c.depth);
        ASSERT_TRUE(call.ready());
        // The colour count 7 and the negative values below are markers that no description of this
        // page would produce. Each is checked again after the call, so a single early write to one
        // of these fields shows up.
        call.colorCount(7);
        HostBitmap& bitmap = call.bitmap();
        bitmap.xResolution = bitmap.yResolution = -3;
        bitmap.viewPerspective = bitmap.colorOrder = -5;
        bitmap.bitmapFlags = 0;
        EXPECT_EQ(fltLoad(call.request()), FLT_ERR_IMAGE_TYPE);
        EXPECT_EQ(bitmap.xResolution, -3);
        EXPECT_EQ(bitmap.yResolution, -3);
        EXPECT_EQ(bitmap.viewPerspective, -5);
        EXPECT_EQ(bitmap.colorOrder, -5);
        EXPECT_EQ(bitmap.colorCount, 7);
        EXPECT_EQ(bitmap.palette, 0u);
        EXPECT_EQ(bitmap.bitmapFlags, 0u);
        EXPECT_TRUE(call.rows().deliveries().empty());
    }
}

// ---- Palettes ----

using Bgr = std::array<uint8_t, 3>;  // blue, green, red
Bgr gray(int g) { return {uint8_t(g), uint8_t(g), uint8_t(g)}; }

// An ink takes 255 from every channel it darkens.
Bgr cmykEntry(int i) {
    // The index holds one bit per ink, cyan highest and black lowest: 8 is cyan alone, 14 is cyan,
    // magenta and yellow, 1 is black.
    const int c = (i >> 3) & 1, m = (i >> 2) & 1, y = (i >> 1) & 1, k = i & 1;
    // Black and a colour ink together would give 255 - 510 = -255; the floor at 0 keeps that from
    // wrapping round to 1 in a byte.
    const auto channel = [](int inks) { return uint8_t(std::max(0, 255 - 255 * inks)); };
    // In the order of Bgr: yellow darkens blue, magenta green and cyan red, while black darkens
    // all three. Index 8 thus gives {255, 255, 0}.
    return {channel(y + k), channel(m + k), channel(c + k)};
}

std::vector<Value> mapValues(size_t n, const std::function<uint32_t(size_t)>& value) {
    std::vector<Value> v;
    for (size_t k = 0; k < n; ++k) v.push_back(value(k));
    return v;
}

// One page and the palette it must lead to. `entry` is asked only for indices below `entries`; the
// rest of the 256 must be black.
struct PaletteCase {
    const char* name;
    StripPage page;
    ByteOrder order;
    std::vector<Value> colorMap;  // empty: no ColorMap entry
    int32_t entries;              // the colour count the host is given
    std::function<Bgr(int)> entry;
    // False for the Group 3 page, whose strip is pattern bytes and not fax code: its status and
    // rows are not looked at, only its palette.
    bool rowsAsStored;  // an uncompressed page, whose rows arrive unchanged
};

std::vector<PaletteCase> paletteCases() {
    const auto page = [](uint16_t bits, uint16_t samples, uint16_t photometric,
                         uint16_t compression = 1) {
        StripPage p = plainPage(13, 5, bits, samples, photometric, {});
        p.compression = compression;
        // The strip is filled only after the page's layout is known, as its size comes from
        // rowBytesOf. The seed mixes depth and photometric so that pages of different kinds get
        // different seeds.
        p.strips = {patternBytes(rowBytesOf(p) * p.height, bits * 7 + photometric)};
        return p;
    };
    // A map of 8-bit values; one made 16-bit by a single value above 255.
    const auto narrow = [](size_t k) { return uint32_t((k * 37 + 11) % 256); };
    // One value above 255 makes the whole map count as 16-bit, so each value gives its high byte.
    // Value 5 is the red of entry 5 and becomes 0x12; all the others, being below 256, become 0.
    const auto oneWide = [narrow](size_t k) { return k == 5 ? 0x1234u : narrow(k); };
    const auto wide = [](size_t k) { return uint32_t((k * 40503 + 777) & 0xFFFF); };
    // A ColorMap holds all reds, then all greens, then all blues, while Bgr starts with blue; for
    // n values per colour, entry i is therefore read at 2n + i, n + i and i. Four-bit grays are
    // spread by 17, so that 15 reaches 255. The map that counts up is a case of its own: instead
    // of the high bytes of its values, which would be 0, 1 and 2, it must give a gray ramp in
    // which entry 128 is 127 and entry 255 is 254.
    return {
        {"palette8_without_map_is_gray", page(8, 1, 3), ByteOrder::Little, {}, 256,
         [](int i) { return gray(i); }, true},
        {"bilevel_white_is_zero", page(1, 1, 0), ByteOrder::Little, {}, 2,
         [](int i) { return gray(i ? 0 : 255); }, true},
        {"bilevel_black_is_zero", page(1, 1, 1), ByteOrder::Big, {}, 2,
         [](int i) { return gray(i ? 255 : 0); }, true},
        {"bilevel_group3_rgb", page(1, 1, 2, 3), ByteOrder::Little, {}, 2,
         [](int i) { return gray(i ? 0 : 255); }, false},
        {"gray4_black_is_zero", page(4, 1, 1), ByteOrder::Little, {}, 16,
         [](int i) { return gray(17 * i); }, true},
        {"gray4_white_is_zero", page(4, 1, 0), ByteOrder::Big, {}, 16,
         [](int i) { return gray(255 - 17 * i); }, true},
        {"cmyk4_indices", page(1, 4, 5), ByteOrder::Little, {}, 16, cmykEntry, true},
        {"colormap_counting_up", page(8, 1, 3), ByteOrder::Little,
         mapValues(768, [](size_t k) { return uint32_t(k); }), 256,
         [](int i) { return gray(255 * i / 256); }, true},
        {"colormap_8bit_values", page(8, 1, 3), ByteOrder::Big, mapValues(768, narrow), 256,
         [narrow](int i) {
             // No value exceeds 255, so the map counts as 8-bit and its values are taken as they
             // are. Taking the high byte here would turn the whole palette black.
             return Bgr{uint8_t(narrow(512 + i)), uint8_t(narrow(256 + i)), uint8_t(narrow(i))};
         },
         true},
        {"colormap_one_wide_value", page(8, 1, 3), ByteOrder::Little, mapValues(768, oneWide),
         256,
         [oneWide](int i) {
             return Bgr{uint8_t(oneWide(512 + i) >> 8), uint8_t(oneWide(256 + i) >> 8),
                        uint8_t(oneWide(i) >> 8)};
         },
         true},
        {"colormap_16bit_values", page(4, 1, 3), ByteOrder::Big, mapValues(48, wide), 16,
         [wide](int i) {
             // A 4-bit page has 16 entries per colour, so greens start at 16 and blues at 32.
             // Entry 0 has the values 51689, 59001 and 777 for blue, green and red, and their high
             // bytes give {201, 230, 3}.
             return Bgr{uint8_t(wide(32 + i) >> 8), uint8_t(wide(16 + i) >> 8),
                        uint8_t(wide(i) >> 8)};
         },
         true},
        // 300 entries per colour: the first 256 of each colour are taken.
        {"colormap_cut_to_256", page(8, 1, 3), ByteOrder::Little, mapValues(900, narrow), 256,
         [narrow](int i) {
             // The colours stay 300 values apart although only 256 of each are used; steps of 256
             // would mix reds into the greens. Entry 0 comes from values 600, 300 and 0, which are
             // 195, 103 and 11.
             return Bgr{uint8_t(narrow(600 + i)), uint8_t(narrow(300 + i)), uint8_t(narrow(i))};
         },
         true},
    };
}

TEST_F(LoadDriver, PalettesOfEveryKind) {
    for (const PaletteCase& c : paletteCases()) {
        SCOPED_TRACE(c.name);
        TempFile file(pageFile(c.page, c.order, [&c](TiffBuilder&, IfdBuilder& ifd) {
            if (!c.colorMap.empty()) ifd.add(320, Type::Short, c.colorMap);
        }));
        // The bitmap takes whole pixels: the CMYK page of four 1-bit samples needs a depth of 4.
        const int32_t depth = c.page.bitsPerSample * c.page.samplesPerPixel;
        LoadCall call(file.path(), int32_t(c.page.width), int32_t(c.page.height), depth);
        ASSERT_TRUE(call.ready());
        // The host offers room for 256 colours in every case, also where the page has only 2 or
        // 16, so that the entries beyond the page's own can be checked as well.
        call.colorCount(256);
        const Status status = fltLoad(call.request());
        if (c.rowsAsStored) {
            ASSERT_EQ(status, FLT_OK) << describeStatus(status);
            EXPECT_EQ(call.rows().problems(), "");
            EXPECT_EQ(call.rows().packedRows(rowBytesOf(c.page)), c.page.strips[0]);
        }
        // Two counts are in play. The bitmap's colorCount is set to the number of colours the page
        // has, while the palette itself keeps the 256 entries the host asked for, at 4 bytes each,
        // which makes the 1024 below.
        EXPECT_EQ(call.bitmap().colorCount, c.entries);
        int32_t count = 0;
        const Bytes palette = call.palette(&count);
        ASSERT_EQ(palette.size(), 1024u) << "no palette made";
        EXPECT_EQ(count, 256);  // the host's count, as it asked
        for (int i = 0; i < 256; ++i) {
            // For a bilevel page entries 0 and 1 are compared with the case, and 2 to 255 must be
            // zero rather than left unset.
            const Bgr want = i < c.entries ? c.entry(i) : Bgr{0, 0, 0};
            const Bgr got = {palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]};
            ASSERT_EQ(got, want) << "entry " << i;
            ASSERT_EQ(palette[4 * i + 3], 0) << "entry " << i;
        }
    }
}

// Checks the expected values themselves, since the palette test compares the driver with
// cmykEntry. It needs no kernel, hence no fixture. An odd index has the black bit and is black
// whatever the other inks; 14 gets there with the three colour inks.
TEST(CmykPalette, NamedEntries) {
    EXPECT_EQ(cmykEntry(0), gray(255));
    for (int i = 1; i < 16; i += 2) EXPECT_EQ(cmykEntry(i), gray(0));
    EXPECT_EQ(cmykEntry(14), gray(0));
    EXPECT_EQ(cmykEntry(8), (Bgr{255, 255, 0}));
}

// ---- Clip rectangle ----

TEST_F(LoadDriver, ClipRectangleFollowsTheOrientation) {
    // Clip (10, 5, 20 x 10) of a 100 x 50 view; rotated pages are stored
    // 50 wide and 100 high.
    const struct {
        // The clip takes view rows 5 to 14 and columns 10 to 29. Orientations 1 and 2 keep the row
        // order; 3 and 4 turn it over, so 49 - 14 = 35 to 49 - 5 = 44. From 5 on, view columns are
        // stored rows: 10 to 29 for orientation 6, and counted from the far end for 8, 99 - 29 =
        // 70 to 99 - 10 = 89. The PackBits pages deliver every row despite the clip.
        uint16_t orientation;
        uint16_t compression;
        int32_t first, last;  // rows delivered
    } cases[] = {{1, 1, 5, 14},   {4, 1, 35, 44}, {8, 1, 70, 89},
                 {6, 1, 10, 29},  {2, 1, 5, 14},  {3, 1, 35, 44},
                 {1, 32773, 0, 49}, {6, 32773, 0, 99}};
    for (const auto& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + " compression " +
                     std::to_string(c.compression));
        // Orientations 5 to 8 swap the axes, so the stored page is 50 x 100 for the same 100 x 50
        // view.
        const bool rotated = c.orientation >= 5;
        const uint32_t w = rotated ? 50 : 100, h = rotated ? 100 : 50;
        const Bytes pixels = patternBytes(size_t(w) * h, c.orientation);
        StripPage p = plainPage(w, h, 8, 1, 1, {});
        p.compression = c.compression;
        p.rowsPerStrip = 16;
        for (uint32_t y = 0; y < h; y += 16) {
            // The last strip is shorter when the height is no multiple of 16: 50 rows make strips
            // of 16, 16, 16 and 2. Without the min the copy would run past the end of the pixels.
            const Bytes strip(pixels.begin() + long(y * w),
                              pixels.begin() + long(std::min(h, y + 16) * w));
            p.strips.push_back(c.compression == 1 ? strip : packBitsLiterals(strip, w));
        }
        TempFile file(pageFile(p, ByteOrder::Little, [&c](TiffBuilder&, IfdBuilder& ifd) {
            ifd.add(274, Type::Short, {c.orientation});
        }));
        LoadCall call(file.path(), int32_t(w), int32_t(h), 8);
        ASSERT_TRUE(call.ready());
        // The rectangle and the view size are given as the viewer sees them and are the same for
        // all cases, whereas the bitmap above has the stored width and height.
        call.clip(10, 5, 20, 10, 100, 50);
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(false), "");
        for (int32_t y = 0; y < int32_t(h); ++y) {
            const bool wanted = y >= c.first && y <= c.last;
            // Exactly one hit inside the range and none outside, so a row delivered twice fails as
            // well as a missing one.
            ASSERT_EQ(call.rows().rowHits()[size_t(y)], wanted ? 1u : 0u) << "row " << y;
            if (wanted) {
                // The clip limits rows only: a delivered row has its full stored width, also where
                // the clip leaves out columns.
                ASSERT_EQ(Bytes(call.rows().row(y), call.rows().row(y) + w),
                          Bytes(pixels.begin() + long(y * w), pixels.begin() + long((y + 1) * w)))
                    << "row " << y;
            }
        }
    }
}

// ---- Strips ----

// Strips whose byte counts run into the next strip are cut at it; the
// rows show it, as the strips are read as one sequence of bytes. The file
// from offset 8 to 800 is a pattern; the page is 4 bytes wide.
TEST_F(LoadDriver, OverlappingStripsAreCutAtTheNextStrip) {
    // The file header takes the first 8 bytes, so the pattern starts at offset 8 and its 792 bytes
    // end at 800.
    const Bytes pattern = patternBytes(792, 5);
    const auto at = [&pattern](uint32_t offset, uint32_t size) {
        // Turns a file offset into a pattern index by taking off those 8 bytes: offset 100 is
        // index 92.
        return Bytes(pattern.begin() + long(offset - 8), pattern.begin() + long(offset - 8 + size));
    };
    // In order, the strip at 8 is cut to 100 - 8 = 92 bytes and the one at 100 to 300 - 100 = 200;
    // the last ends at 800 and stays whole. Out of order, the strip at 500 is followed by one at 8
    // and keeps its 300, the one at 8 would reach 408 and is cut to 292, and the last keeps its
    // 200.
    const struct {
        const char* name;
        std::array<uint32_t, 3> offsets, counts, kept;
    } cases[] = {
        {"in order", {8, 100, 300}, {500, 500, 500}, {92, 200, 500}},
        // A strip followed by one at a lower offset is left as it is.
        {"out of order", {500, 8, 300}, {300, 400, 200}, {300, 292, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder b;
        // The strips cover 8..800 without gaps, whatever their order.
        std::array<uint32_t, 3> sorted = c.offsets;
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < 3; ++i) {
            const uint32_t end = i + 1 < 3 ? sorted[i + 1] : 800;
            // Each blob ends where the next begins, so that the pieces do not overlap in the file;
            // only the byte counts in the directory do.
            b.placeBlob(sorted[i], at(sorted[i], end - sorted[i]));
        }
        Bytes expected;
        // The pieces are joined in the order of the directory, not of the file: the second case
        // starts with the bytes from offset 500.
        for (size_t i = 0; i < 3; ++i) {
            const Bytes piece = at(c.offsets[i], c.kept[i]);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        // The kept bytes add up to 792 in both cases, which makes 198 rows of 4 bytes. A strip
        // that was not cut would shift all rows after it.
        const uint32_t height = uint32_t(expected.size() / 4);
        // The directory is written by hand because its byte counts must differ from the sizes of
        // the blobs.
        b.addIfd()
            .add(256, Type::Short, {4})
            .add(257, Type::Short, {height})
            .add(258, Type::Short, {8})
            .add(259, Type::Short, {1})
            .add(262, Type::Short, {1})
            .add(273, Type::Long, {c.offsets[0], c.offsets[1], c.offsets[2]})
            .add(277, Type::Short, {1})
            .add(279, Type::Long, {c.counts[0], c.counts[1], c.counts[2]});
        TempFile file(b.build());
        LoadCall call(file.path(), 4, int32_t(height), 8);
        ASSERT_TRUE(call.ready());
        ASSERT_EQ(fltLoad(call.request()), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        EXPECT_EQ(call.rows().packedRows(4), expected);
    }
}

// ---- The callback's answer ----

TEST_F(LoadDriver, AnAnswerOtherThanOneEndsTheLoadWithIt) {
    // Enough for three planes of 24 x 20 bytes, 480 each. The two gray pages use the first 480
    // bytes only.
    const Bytes pixels = patternBytes(24 * 3 * 20, 9);
    StripPage gray8 = plainPage(24, 20, 8, 1, 1, {});
    // Five strips of 4 rows, 96 bytes each, so the load has more strips to go on with when the
    // callback stops it.
    gray8.rowsPerStrip = 4;
    for (uint32_t y = 0; y < 20; y += 4)
        gray8.strips.push_back(Bytes(pixels.begin() + long(y * 24), pixels.begin() + long(y * 24 + 96)));
    StripPage packbits = plainPage(24, 20, 8, 1, 1, {packBitsLiterals(Bytes(pixels.begin(), pixels.begin() + 480), 24)});
    packbits.compression = 32773;
    StripPage planes = plainPage(24, 20, 8, 3, 2, {});
    planes.planarConfig = 2;
    planes.rowsPerStrip = 20;
    for (int s = 0; s < 3; ++s)
        planes.strips.push_back(Bytes(pixels.begin() + s * 480, pixels.begin() + (s + 1) * 480));
    const struct {
        const char* name;
        StripPage page;
        int32_t depth;
    } pages[] = {{"uncompressed strips", gray8, 8}, {"packbits", packbits, 8}, {"planes", planes, 24}};
    // The three pages differ in how their rows are stored, and the answer must end the load alike
    // for each. The answer 2 shows that not just zero or negative values stop it: 1 alone means go
    // on.
    for (const auto& p : pages)
        for (int32_t answer : {0, -42, 2}) {
            SCOPED_TRACE(std::string(p.name) + " answer " + std::to_string(answer));
            TempFile file(pageFile(p.page));
            LoadCall call(file.path(), 24, 20, p.depth);
            ASSERT_TRUE(call.ready());
            // The answer is given to the first delivery. It must come back unchanged as the result
            // of fltLoad, and no second delivery may follow.
            call.rows().answerAt(1, answer);
            EXPECT_EQ(fltLoad(call.request()), answer);
            EXPECT_EQ(call.rows().deliveries().size(), 1u);
        }
}

// ---- Signed samples ----

TEST_F(LoadDriver, SignedSamplesAreClampedUnlessKept) {
    // Holds both ends of the 16-bit range and small values on either side of zero, where a wrong
    // sign or byte order shows at once.
    const std::vector<int16_t> samples = {0, 1, -1, 0x7FFF, -0x8000, 300, -300, 42};
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big})
        for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(order == ByteOrder::Big ? "MM" : "II") +
                         (keep ? " kept" : " clamped"));
            // Turns the samples into their two's complement bit patterns, -300 into 0xFED4, which
            // encodeShorts then writes in the byte order of the file.
            std::vector<uint16_t> stored(samples.begin(), samples.end());
            StripPage p = plainPage(4, 2, 16, 1, 1, encodeShorts(order, stored));
            TempFile file(pageFile(p, order, [](TiffBuilder&, IfdBuilder& ifd) {
                // Tag 339 is SampleFormat, and 2 means signed integers; without it 0xFED4 would be
                // a plain 65236.
                ifd.add(339, Type::Short, {2});
            }));
            LoadCall call(file.path(), 4, 2, 16);
            ASSERT_TRUE(call.ready());
            if (keep) call.optionFlags(OPT_KEEP_SIGNED);
            ASSERT_EQ(fltLoad(call.request()), FLT_OK);
            EXPECT_EQ(call.rows().problems(), "");
            const Bytes rows = call.rows().packedRows(8);
            for (size_t i = 0; i < samples.size(); ++i) {
                // The rows are read low byte first for both file orders, so a big-endian page must
                // arrive swapped: -300 comes as the bytes 0xD4, 0xFE.
                const int16_t got = int16_t(rows[2 * i] | rows[2 * i + 1] << 8);
                // Without the option a negative sample becomes 0, so -1 and -0x8000 end up alike,
                // while 0x7FFF stays as it is.
                const int16_t want = keep || samples[i] >= 0 ? samples[i] : int16_t(0);
                EXPECT_EQ(got, want) << "sample " << i;
            }
            const HostBitmap& bitmap = call.bitmap();
            // Only the signed flag follows the option. The value range and the bit positions below
            // are the same either way, so valueMin is 0 even when negative samples were kept.
            EXPECT_EQ((bitmap.bitmapFlags & BITMAP_SIGNED) != 0, keep);
            EXPECT_EQ(bitmap.valueMin, 0);
            EXPECT_EQ(bitmap.valueMax, 0x7FFF);
            EXPECT_EQ(bitmap.lowBit, 0);
            EXPECT_EQ(bitmap.highBit, 15);
            EXPECT_EQ(bitmap.valueLowBit, 0);
            EXPECT_EQ(bitmap.valueHighBit, 15);
            EXPECT_EQ(bitmap.colorOrder, 2);
        }
}

// ---- The host bitmap ----

TEST_F(LoadDriver, HostBitmapThatCannotTakeTheRowsIsRefused) {
    // An 8 x 8 page of 8-bit gray, which a bitmap of the right shape could take; each case spoils
    // one property of the bitmap.
    TempFile file(minimalStripFile(ByteOrder::Little, 8, 8, 8, 1, 1));
    const struct {
        const char* name;
        int32_t width, height, depth;
        int32_t bytesPerLineCut;  // taken off the bitmap's bytesPerLine
    } cases[] = {{"16 bits per pixel", 8, 8, 16, 0}, {"1 bit per pixel", 8, 8, 1, 0},
                 {"24 bits per pixel", 8, 8, 24, 0}, {"zero width", 0, 8, 8, 0},
                 {"zero height", 8, 0, 8, 0},       {"short lines", 8, 8, 8, 1},
                 {"no lines", 8, 8, 8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadCall call(file.path(), c.width, c.height, c.depth);
        HostBitmap& bitmap = call.bitmap();
        const int32_t bytesPerLine = bitmap.bytesPerLine;
        // A row needs 8 bytes. With 8 bytes per line, the cuts of 1 and 8 leave 7 and 0, and even
        // one byte too few is refused before a row is delivered.
        bitmap.bytesPerLine -= c.bytesPerLineCut;
        EXPECT_EQ(fltLoad(call.request()), FLT_ERR_BITS_PER_PIXEL);
        // The field is put back before the LoadCall is destroyed at the end of the loop.
        bitmap.bytesPerLine = bytesPerLine;
        EXPECT_TRUE(call.rows().deliveries().empty());
    }
}

TEST_F(LoadDriver, UnhandledCompressionStillDescribesTheBitmap) {
    // The pages differ only in their compression tag. The 0x55 bytes are no valid data for the
    // codecs named, which does not matter, as the load ends before decoding.
    const auto file = [](uint16_t compression) {
        StripPage p = plainPage(8, 4, 8, 1, 1, Bytes(32, 0x55));
        p.compression = compression;
        p.xResolution = 300;
        p.yResolution = 150;
        return pageFile(p, ByteOrder::Big, [](TiffBuilder&, IfdBuilder& ifd) {
            ifd.add(274, Type::Short, {3});
        });
    };
    // The orientation code as fltInfo reports it for the same page.
    TempFile plain(file(1));
    InfoCall info(plain.path());
    ASSERT_EQ(fltInfo(info.request()), FLT_OK);
    // A code of zero would prove little: the comparison further down would also pass on a zeroed
    // field that the load never wrote.
    ASSERT_NE(info.info().viewPerspective, 0u);
    for (uint16_t compression : {6, 8, 34676, 65000}) {
        SCOPED_TRACE("compression " + std::to_string(compression));
        TempFile page(file(compression));
        LoadCall call(page.path(), 8, 4, 8);
        ASSERT_TRUE(call.ready());
        call.colorCount(256);
        // Unlike the refused YCbCr pages, which leave the bitmap alone, this failure comes after
        // the description. The host gets the error together with the resolution, the orientation,
        // the colour order and a palette, but no rows.
        EXPECT_EQ(fltLoad(call.request()), FLT_ERR_COMPRESSION);
        EXPECT_TRUE(call.rows().deliveries().empty());
        const HostBitmap& bitmap = call.bitmap();
        EXPECT_EQ(bitmap.xResolution, 300);
        EXPECT_EQ(bitmap.yResolution, 150);
        EXPECT_EQ(uint32_t(bitmap.viewPerspective), info.info().viewPerspective);
        EXPECT_EQ(bitmap.colorOrder, 1);
        EXPECT_EQ(bitmap.colorCount, 256);
        const Bytes palette = call.palette();
        ASSERT_EQ(palette.size(), 1024u);
        // The page is BlackIsZero with 8 bits, so its palette is the plain gray ramp; the green
        // byte of each entry stands for all three here.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(palette[4 * i + 1], i) << "entry " << i;
    }
}

}  // namespace
}  // namespace testkit
