// The host's row callbacks of saving: every depth converted to every kind
// of save depth (a table of rows), the working bitmap and palette block
// they describe, their refusals, and a fault sweep over beginRows: every
// allocation that fails gives a result below 1 and leaves nothing live
// once endRows has run.
#include "kernel/save_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "frame/status.h"
#include "host/host_kernel.h"
#include "kernel/kernel_diagnostics.h"
#include "support/fault_sweep.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A host bitmap with pixel memory, one row given, freed on destruction.
class SourceBitmap {
public:
    // Each line gets the same bytes, placed bytesPerLine apart, since a line may be longer than
    // its pixels need. The row given must not be longer than that.
    SourceBitmap(int32_t width, int32_t depth, const Bytes& row, int32_t height = 1) {
        hostInitBitmap(&bitmap, width, height, depth);
        EXPECT_EQ(hostAllocBitmap(&bitmap, 1), 1);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(bitmap.pixels + size_t(y) * bitmap.bytesPerLine, row.data(), row.size());
    }
    // Frees the pixels, so a Rows made from this bitmap has to be destroyed first. Declaring it
    // after the source is enough, as locals are destroyed in reverse order.
    ~SourceBitmap() { hostFreeBitmap(&bitmap); }
    // Palette entries given as red, green, blue triples.
    void palette(const std::vector<std::array<uint8_t, 3>>& colours) {
        // Room for 256 entries, the most a caller may give. Each is stored blue, green, red, with
        // the fourth byte left 0.
        uint8_t entries[1024] = {};
        for (size_t i = 0; i < colours.size(); ++i) {
            entries[4 * i] = colours[i][2];
            entries[4 * i + 1] = colours[i][1];
            entries[4 * i + 2] = colours[i][0];
        }
        bitmap.palette = hostCreatePalette(entries, int32_t(colours.size()));
        bitmap.colorCount = int32_t(colours.size());
    }
    // Open to the tests, which change single fields after construction and before the save begins.
    HostBitmap bitmap{};
};

// One save's callbacks: begun on construction, ended on destruction.
struct Rows {
    Rows(HostBitmap& source, int32_t depth, uint32_t flags = 0) : source(&source), flags(flags) {
        // this->flags is the member, not the parameter of the same name: endRows is given the same
        // address later, when the parameter is long gone.
        status = beginRows(&source, &working, depth, &this->flags, &rowBuffer, 1, 0, 0, &palette);
    }
    // Also runs after a beginRows that failed. The pointers are null then, and endRows accepts
    // that.
    ~Rows() { endRows(source, &working, &flags, &rowBuffer, &palette); }
    // The next call overwrites rowBuffer, so the caller gets a copy of the bytes it asks for.
    Bytes row(int32_t y, size_t bytes) {
        EXPECT_EQ(getRow(source, working, rowBuffer, y, 1, flags, 0, 0, palette), 1);
        return Bytes(rowBuffer, rowBuffer + bytes);
    }
    // Entry i of the palette block as red, green, blue.
    std::array<uint8_t, 3> entry(uint32_t i) const {
        // The block opens with two 32-bit words, 8 bytes in all, followed by entries of four bytes
        // with blue first: entry 1 starts at byte 12.
        const uint8_t* e = palette + 8 + 4 * i;
        return {e[2], e[1], e[0]};
    }

    HostBitmap* source;
    uint32_t flags;
    // The answer of beginRows: 1 when the save has begun, and below 1 for an error. Tests check it
    // before they touch the working bitmap or ask for a row.
    int32_t status = 0;
    HostBitmap* working = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* palette = nullptr;
};

using Colour = std::array<uint8_t, 3>;
const Colour kBlack{0, 0, 0}, kWhite{255, 255, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0},
    kBlue{0, 0, 255}, kGray{128, 128, 128};

// One source row and the bytes it must become. The length of expected sets how many bytes are
// compared, and it includes the unused low bits of the last byte, which must be 0.
struct ConversionCase {
    const char* name;
    int32_t width;
    int32_t sourceDepth;
    Bytes source;
    // Without a palette, 8-bit values are taken as gray levels when they are reduced to fewer
    // bits.
    std::vector<Colour> palette;  // empty: none
    int32_t colorOrder;
    int32_t saveDepth;
    uint32_t flags;
    Bytes expected;
};

// Pixels are packed from the high bit down. Three 3-bit levels 7, 0, 7 are 111 000 111, which
// fills 0xE3 and the top of 0x80. In the 1-2-1 palette red is 8, green 6, blue 1 and white 15,
// giving 0x86, 0x1F. In 3-3-2, gray 128 rounds to 4, 4 and 2: 128 + 16 + 2 = 146. A 12-bit pair
// puts the low byte of the first pixel first: 0x21, 0x43, 0x65 hold 0x321 and 0x654, whose top
// eight bits are 0x32 and 0x65.
const ConversionCase kConversions[] = {
    // Gray sources to gray levels of a ramp palette, rounded to the nearest.
    {"gray 8 to 1", 4, 8, {0, 100, 128, 255}, {}, 0, 1, 0, {0x30}},
    {"gray 8 to 2", 4, 8, {0, 85, 170, 255}, {}, 0, 2, 0, {0x1B}},
    {"gray 8 to 4", 4, 8, {0, 17, 136, 255}, {}, 0, 4, 0, {0x01, 0x8F}},
    {"gray 8 to 3 across bytes", 3, 8, {255, 0, 255}, {}, 0, 3, 0, {0xE3, 0x80}},
    {"gray 16 to 8", 2, 16, {0x34, 0x12, 0xFF, 0xFF}, {}, 2, 8, 0, {0x12, 0xFF}},
    {"gray palette 2 to 1", 4, 2, {0x1B}, {kBlack, {85, 85, 85}, {170, 170, 170}, kWhite}, 0, 1, 0, {0x30}},
    // Palette sources saved deeper keep their indices.
    {"palette 1 to 8", 4, 1, {0xB0}, {kWhite, kBlack}, 0, 8, 0, {1, 0, 1, 1}},
    {"palette 4 to 8", 3, 4, {0x3A, 0xF0}, {}, 0, 8, 0, {3, 10, 15}},
    {"palette 8 kept", 3, 8, {0, 1, 2}, {kRed, kGreen, kBlue}, 0, 8, 0, {0, 1, 2}},
    // Colour sources to the fixed colour palettes.
    {"palette 8 to 4 (1-2-1)", 4, 8, {0, 1, 2, 3}, {kRed, kGreen, kBlue, kWhite}, 0, 4, 0, {0x86, 0x1F}},
    {"rgb to 8 (3-3-2)", 4, 24, {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128}, {}, 0, 8, 0,
     {224, 28, 3, 146}},
    {"rgb to 1 by luma", 2, 24, {255, 255, 255, 0, 0, 255}, {}, 0, 1, 0, {0x80}},
    // 12 and 16 bits: gray levels; 12-bit pairs, an odd last pixel in two bytes.
    {"rgb to 12", 2, 24, {255, 255, 255, 0, 0, 0}, {}, 0, 12, 0, {0xFF, 0x0F, 0x00}},
    {"gray 8 to 12, odd width", 3, 8, {255, 0, 255}, {}, 0, 12, 0, {0xFF, 0x0F, 0x00, 0xFF, 0x0F}},
    {"gray 12 to 16", 2, 12, {0xFF, 0x0F, 0x00}, {}, 2, 16, 0, {0xFF, 0xFF, 0x00, 0x00}},
    {"gray 12 to 8", 2, 12, {0x21, 0x43, 0x65}, {}, 2, 8, 0, {0x32, 0x65}},
    {"red to 16: its luma", 1, 24, {255, 0, 0}, {}, 0, 16, 0, {0x8B, 0x4C}},
    {"16-bit 5-5-5 to 24", 2, 16, {0x00, 0x7C, 0x1F, 0x00}, {}, 1, 24, 0, {255, 0, 0, 0, 0, 255}},
    // Colour depths, in red-green-blue order or blue first.
    {"rgb kept", 2, 24, {1, 2, 3, 4, 5, 6}, {}, 0, 24, 0, {1, 2, 3, 4, 5, 6}},
    {"rgb kept, blue first", 2, 24, {1, 2, 3, 4, 5, 6}, {}, 0, 24, CONV_BGR, {3, 2, 1, 6, 5, 4}},
    {"rgba kept, blue first", 1, 32, {1, 2, 3, 4}, {}, 0, 32, CONV_BGR, {3, 2, 1, 4}},
    {"rgb16 kept, blue first", 1, 48, {1, 2, 3, 4, 5, 6}, {}, 0, 48, CONV_BGR, {5, 6, 3, 4, 1, 2}},
    {"rgba to rgb", 1, 32, {1, 2, 3, 4}, {}, 0, 24, 0, {1, 2, 3}},
    {"rgb to rgba: opaque", 1, 24, {1, 2, 3}, {}, 0, 32, 0, {1, 2, 3, 255}},
    {"rgb to rgba16, blue first", 1, 24, {1, 2, 3}, {}, 0, 64, CONV_BGR,
     {3, 3, 2, 2, 1, 1, 255, 255}},
    {"rgba16 to rgb", 1, 64, {0x7F, 0x12, 0x80, 0x34, 0, 0, 9, 9}, {}, 0, 24, 0, {0x12, 0x34, 0}},
    {"gray 16 to rgb16", 1, 16, {0x34, 0x12}, {}, 2, 48, 0, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12}},
    {"palette 1 to rgb, blue first", 2, 1, {0x40}, {kRed, kBlue}, 0, 24, CONV_BGR,
     {0, 0, 255, 255, 0, 0}},
    {"gray 1 to rgb", 2, 1, {0x40}, {}, 0, 24, 0, {0, 0, 0, 255, 255, 255}},
    // The flags the callbacks leave alone.
    {"rgb kept whatever 0x400 and 0x4000", 1, 24, {1, 2, 3}, {}, 0, 24,
     CONV_SAME_DEPTH | CONV_DEEP_GRAY, {1, 2, 3}},
    {"gray 16 to 8 whatever 0x4000", 1, 16, {0x00, 0x80}, {}, 2, 8, CONV_DEEP_GRAY, {0x80}},
};

TEST(SaveRows, ConvertEveryDepthToTheSaveDepth) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.name);
        // Three equal lines: a wrong step from one line to the next would show in rows 1 and 2.
        SourceBitmap source(c.width, c.sourceDepth, c.source, 3);
        source.bitmap.colorOrder = c.colorOrder;
        if (!c.palette.empty()) source.palette(c.palette);
        // Begun only after colour order and palette are set, because beginRows is handed the
        // finished description of the source.
        Rows rows(source.bitmap, c.saveDepth, c.flags);
        ASSERT_EQ(rows.status, 1);
        for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(rows.row(y, c.expected.size()), c.expected) << "row " << y;
    }
}

// The working bitmap: the caller's page at the save depth, with a palette
// of that depth that hostIsGrayscale reads the way the rows are meant.
TEST(SaveRows, WorkingBitmapDescribesThePageAtTheSaveDepth) {
    SourceBitmap gray(5, 8, {0, 1, 2, 3, 4}, 7);
    gray.bitmap.xResolution = 300;
    gray.bitmap.yResolution = 150;
    gray.bitmap.viewPerspective = 2;
    {
        // The inner scope ends this save, and frees what it made, before the source is used or
        // released.
        Rows rows(gray.bitmap, 4);
        ASSERT_EQ(rows.status, 1);
        const HostBitmap& w = *rows.working;
        EXPECT_EQ(w.width, 5);
        EXPECT_EQ(w.height, 7);
        EXPECT_EQ(w.bitsPerPixel, 4);
        // Five pixels of 4 bits take 20 bits, or 3 bytes, and the line is padded to 4.
        EXPECT_EQ(w.bytesPerLine, 4);
        EXPECT_EQ(w.xResolution, 300);
        EXPECT_EQ(w.yResolution, 150);
        EXPECT_EQ(w.viewPerspective, 2);
        EXPECT_EQ(w.colorCount, 16);
        EXPECT_EQ(hostIsGrayscale(rows.working), 1);
        EXPECT_EQ(rows.entry(0), kBlack);
        // Sixteen levels lie 255 / 15 = 17 apart.
        EXPECT_EQ(rows.entry(1), (Colour{17, 17, 17}));
        EXPECT_EQ(rows.entry(15), kWhite);
        uint32_t words[2];
        // The first word is the number of entries, the second the value of the palette that the
        // working bitmap also carries.
        std::memcpy(words, rows.palette, 8);
        EXPECT_EQ(words[0], 16u);
        EXPECT_EQ(words[1], w.palette);
    }
    SourceBitmap colour(2, 24, {255, 0, 0, 0, 0, 255});
    {
        Rows rows(colour.bitmap, 3);
        ASSERT_EQ(rows.status, 1);
        EXPECT_EQ(hostIsGrayscale(rows.working), 0);
        // With 3 bits each colour has one bit, red highest: red is 100 and white 111. The row of
        // red and blue is 100 001, padded to 10000100, or 0x84.
        EXPECT_EQ(rows.entry(4), kRed);
        EXPECT_EQ(rows.entry(7), kWhite);
        EXPECT_EQ(rows.row(0, 1), Bytes{0x84});
    }
    {
        Rows rows(colour.bitmap, 16);
        ASSERT_EQ(rows.status, 1);
        // Saving colour at 16 bits gives gray levels, so the working bitmap has to say so through
        // its colour order; at 48 bits it stays colour, with order 0.
        EXPECT_EQ(rows.working->colorOrder, 2);
        EXPECT_EQ(rows.working->highBit, 15);
        EXPECT_EQ(hostIsGrayscale(rows.working), 1);
        EXPECT_EQ(rows.entry(200), (Colour{200, 200, 200}));
    }
    {
        Rows rows(colour.bitmap, 48);
        ASSERT_EQ(rows.status, 1);
        EXPECT_EQ(rows.working->colorOrder, 0);
    }
}

// A kernel block carries a guard past its end: a row written past the
// buffer is caught when endRows frees it.
TEST(SaveRows, RowBufferHoldsARowOfEitherBitmap) {
    // 1000 pixels of 1 bit are 125 bytes, but at 64 bits they become 8000, so a buffer sized for
    // the source would be far too small.
    SourceBitmap wide(1000, 1, Bytes(125, 0xAA));
    {
        Rows rows(wide.bitmap, 64);
        ASSERT_EQ(rows.status, 1);
        const Bytes row = rows.row(0, 8000);
        // 0xAA starts with the bits 1 and 0: a white pixel, then a black one. Both are opaque, so
        // the last two of the black pixel's eight bytes are 0xFF.
        EXPECT_EQ(Bytes(row.begin(), row.begin() + 8), Bytes(8, 0xFF));
        EXPECT_EQ(Bytes(row.begin() + 8, row.begin() + 16), (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    }
    // The opposite case: 8000 bytes per source row shrink to 125. Each channel is 0x1111, well
    // under half, so every pixel becomes 0.
    SourceBitmap deep(1000, 64, Bytes(8000, 0x11));
    Rows rows(deep.bitmap, 1);
    ASSERT_EQ(rows.status, 1);
    EXPECT_EQ(rows.row(0, 125), Bytes(125, 0x00));
}

TEST(SaveRows, RefusalsLeaveNothingMade) {
    SourceBitmap source(4, 8, {1, 2, 3, 4});
    HostBitmap noPixels{};
    // Describes a bitmap but allocates no pixels for it, unlike SourceBitmap.
    hostInitBitmap(&noPixels, 4, 1, 8);
    HostBitmap odd{};
    SourceBitmap depth13(4, 8, {1, 2, 3, 4});
    // Changed after the pixels were allocated at 8 bits, so that only the depth is wrong.
    depth13.bitmap.bitsPerPixel = 13;
    const struct {
        const char* name;
        HostBitmap* bitmap;
        int32_t depth;
        int32_t status;
    } cases[] = {
        {"no bitmap", nullptr, 8, FLT_ERR_NO_BITMAP},
        {"no pixels", &noPixels, 8, FLT_ERR_PARAMETER},
        {"empty descriptor", &odd, 8, FLT_ERR_PARAMETER},
        {"save depth 13", &source.bitmap, 13, FLT_ERR_BITS_PER_PIXEL},
        {"save depth 0", &source.bitmap, 0, FLT_ERR_BITS_PER_PIXEL},
        {"source depth 13", &depth13.bitmap, 8, FLT_ERR_BITS_PER_PIXEL},
    };
    KernelCounters before{}, after{};
    // Taken once the source bitmaps exist. They are still alive at the second count, so only
    // blocks left by the refused calls could make a difference.
    kernelGetCounters(&before);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These pointers start as non-null values that nothing reads through, which proves that a
        // refusal sets them to null itself.
        HostBitmap* working = reinterpret_cast<HostBitmap*>(1);
        uint8_t* row = reinterpret_cast<uint8_t*>(1);
        uint8_t* palette = reinterpret_cast<uint8_t*>(1);
        uint32_t flags = 0;
        EXPECT_EQ(beginRows(c.bitmap, &working, c.depth, &flags, &row, 1, 0, 0, &palette), c.status);
        EXPECT_EQ(working, nullptr);
        EXPECT_EQ(row, nullptr);
        EXPECT_EQ(palette, nullptr);
        // Ending a save that never began succeeds, even with a null bitmap, so a caller can run
        // endRows on every path.
        EXPECT_EQ(endRows(c.bitmap, &working, &flags, &row, &palette), 1);
    }
    kernelGetCounters(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST(SaveRows, GetRowChecksItsRowAndItsSave) {
    SourceBitmap source(4, 8, {1, 2, 3, 4}, 2);
    SourceBitmap other(4, 8, {1, 2, 3, 4}, 2);
    Rows rows(source.bitmap, 8);
    ASSERT_EQ(rows.status, 1);
    // The row may go to a buffer of the caller's own; four pixels at 8 bits need 4 of these bytes.
    uint8_t out[8];
    EXPECT_EQ(getRow(&source.bitmap, rows.working, out, 2, 1, 0, 0, 0, rows.palette), FLT_ERR_RANGE);
    EXPECT_EQ(getRow(&source.bitmap, rows.working, out, -1, 1, 0, 0, 0, rows.palette), FLT_ERR_RANGE);
    // The other bitmap has the same size, depth and pixels. It is refused because the save was not
    // begun with it, and so is a working bitmap that beginRows didn't make.
    EXPECT_EQ(getRow(&other.bitmap, rows.working, out, 0, 1, 0, 0, 0, rows.palette), FLT_ERR_PARAMETER);
    EXPECT_EQ(getRow(&source.bitmap, &other.bitmap, out, 0, 1, 0, 0, 0, rows.palette), FLT_ERR_PARAMETER);
    EXPECT_EQ(getRow(&source.bitmap, rows.working, nullptr, 0, 1, 0, 0, 0, rows.palette), FLT_ERR_PARAMETER);
    // Row 1 is the last of the two. The save still works after all the refusals above.
    EXPECT_EQ(getRow(&source.bitmap, rows.working, out, 1, 1, 0, 0, 0, rows.palette), 1);
}

TEST(SaveRows, EndRowsReleasesOnceAndMayBeCalledAgain) {
    SourceBitmap source(4, 24, Bytes(12, 7));
    KernelCounters before{}, after{};
    kernelGetCounters(&before);
    HostBitmap* working = nullptr;
    uint8_t* row = nullptr;
    uint8_t* palette = nullptr;
    uint32_t flags = 0;
    ASSERT_EQ(beginRows(&source.bitmap, &working, 8, &flags, &row, 1, 0, 0, &palette), 1);
    // Sets the three pointers to null as it releases them, so the second call finds nothing left
    // to free. Null addresses in place of the pointers are accepted too.
    EXPECT_EQ(endRows(&source.bitmap, &working, &flags, &row, &palette), 1);
    EXPECT_EQ(working, nullptr);
    EXPECT_EQ(row, nullptr);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(endRows(&source.bitmap, &working, &flags, &row, &palette), 1);
    EXPECT_EQ(endRows(&source.bitmap, nullptr, nullptr, nullptr, nullptr), 1);
    kernelGetCounters(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(after.liveBytes, before.liveBytes);
}

// Every allocation of beginRows failing in turn: a result below 1, every
// pointer null, and nothing left once endRows has run.
TEST(SaveRows, AllocationFailuresInBeginRowsLeaveNothingLive) {
    // Built outside the scenario, so its own allocations are not among those made to fail. A row
    // is 300 pixels of 3 bytes.
    SourceBitmap source(300, 24, Bytes(900, 9), 4);
    // Runs once for each fault and once without any, so each run starts from null pointers and
    // releases what it made.
    const testkit::Scenario scenario = [&]() -> Status {
        HostBitmap* working = nullptr;
        uint8_t* row = nullptr;
        uint8_t* palette = nullptr;
        uint32_t flags = 0;
        const int32_t begun = beginRows(&source.bitmap, &working, 4, &flags, &row, 1, 0, 0, &palette);
        // Turns the 1 of a successful begin into FLT_OK and passes an error on unchanged.
        Status status = begun >= 1 ? FLT_OK : begun;
        // A failed begin that left a pointer set is reported under another code, which the check
        // for FLT_ERR_NOMEM below then catches.
        if (begun < 1 && (working || row || palette)) status = FLT_ERR_PARAMETER;
        // Rows are fetched only if the save began. A row that fails changes the status, but the
        // loop goes on so that endRows is still reached.
        for (int32_t y = 0; begun >= 1 && y < 4; ++y) {
            if (getRow(&source.bitmap, working, row, y, 1, flags, 0, 0, palette) != 1)
                status = FLT_ERR_READ;
        }
        endRows(&source.bitmap, &working, &flags, &row, &palette);
        return status;
    };
    const testkit::SweepResult sweep =
        testkit::faultSweep(KERNEL_FAULT_ALLOC, scenario, {FLT_OK, FLT_ERR_NOMEM}, "beginRows");
    // Three allocations can fail in one run. The number has to change with any allocation added to
    // or taken from beginRows.
    EXPECT_EQ(sweep.faults(), 3u);
    for (Status s : sweep.statuses) EXPECT_EQ(s, FLT_ERR_NOMEM);
    EXPECT_EQ(sweep.cleanStatus, FLT_OK);
}

}  // namespace
