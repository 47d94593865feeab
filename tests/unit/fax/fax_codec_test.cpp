// The fax codec library through its two operations: what it encodes it
// decodes again, in every kind and layout; the blocks it refuses; hostile
// strips; the row contract; fault sweeps both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/modified_huffman_tables.h"
#include "kernel/kernel_diagnostics.h"
#include "support/bilevel_pictures.h"
#include "support/fault_sweep.h"
#include "support/fax_rig.h"

namespace testkit {
namespace {

using testing_bilevel::bytesFromBits;
using testing_bilevel::makePicture;
using testing_bilevel::Pattern;
using testing_bilevel::Picture;
using Bytes = std::vector<uint8_t>;

// Feeds the codec from two sources and checks what comes back. Pictures made in memory go through
// FaxEncodeCall into strips, and FaxDecodeCall turns strips into rows that are compared with the
// picture byte for byte. Where a test needs a strip damaged at a chosen place, word, run and row1d
// spell it out as bit text from the codec's code tables, and rowBits and concat state the rows
// expected from it. A decode call is set up completely, with its flags, planes or strip width,
// before run is called, because the tests judge the status and the collected rows only afterwards.
constexpr uint32_t kKinds[] = {FAX_G3_1D, FAX_G3_2D, FAX_G4};

std::string kindName(uint32_t kind) {
    return kind == FAX_G4 ? "g4" : kind == FAX_G3_2D ? "g3 2d" : "g3 1d";
}

// The strip faxEncodeStrips makes of the picture.
Bytes encodeStrip(const Picture& pic, uint32_t kind, bool reversed = false,
                  FaxPalette palette = FaxPalette::WhiteBlack) {
    // The bitmap has to outlive the run, which reads the rows through the pointer from get().
    FaxBitmap bitmap(pic, palette);
    FaxEncodeCall encode;
    // This check does not end the helper: after a failed encoding the strip is still returned, and
    // the calling test goes on with whatever it holds.
    EXPECT_EQ(encode.run(bitmap.get(), kind, reversed), FLT_OK);
    return encode.strip();
}

// The picture's rows in strips of rowsPerStrip rows (the last one shorter),
// each coded on its own.
std::vector<Bytes> encodeStrips(const Picture& pic, uint32_t kind, uint32_t rowsPerStrip) {
    std::vector<Bytes> strips;
    // Stepping by rowsPerStrip and taking the minimum below gives the short last strip: 100 rows
    // by 30 start at 0, 30, 60 and 90 and make parts of 30, 30, 30 and 10 rows. A rowsPerStrip of
    // 0 would never end.
    for (uint32_t top = 0; top < pic.height; top += rowsPerStrip) {
        Picture part(pic.width, std::min(rowsPerStrip, pic.height - top));
        // One copy moves the whole part. This relies on the picture's rows lying one after another
        // without gaps, and on the part having the same width and so the same bytes per row.
        std::copy_n(pic.row(top), part.bits.size(), part.bits.begin());
        strips.push_back(encodeStrip(part, kind));
    }
    return strips;
}

// ---- Code words as bit text, for hand-made strips ----

std::string word(uint32_t value, uint32_t length) {
    std::string s;
    // Highest bit first, the order in which a fax code is sent: word(0x01F, 12) gives
    // 000000011111. The test happens before the decrement, so the body sees length - 1 down to 0
    // and the unsigned counter never wraps inside it.
    for (uint32_t b = length; b-- > 0;) s += ((value >> b) & 1) ? '1' : '0';
    return s;
}

// A run of a colour: make-up words, then the terminating word.
std::string run(bool black, uint32_t n) {
    // Entries 0 to 63 of either table are the terminating words for those lengths; the make-up
    // words for multiples of 64 follow from entry 64 on.
    const MhCode* codes = black ? kMhBlackCodes : kMhWhiteCodes;
    std::string s;
    // The bound keeps n below 2624 after the loop, so n / 64 is at most 40, the make-up word for
    // 2560. A run of 65000 takes the largest word 25 times and leaves 1000.
    while (n >= 2560 + 64) {
        s += word(codes[kMhLargestMakeUp].value, codes[kMhLargestMakeUp].length);
        n -= 2560;
    }
    if (n >= 64) {
        // Length 64 is entry 64, 128 is entry 65, hence 63 + n / 64. The 1000 left of a run of
        // 65000 gives entry 78, which stands for 960, and leaves 40 for the terminating word.
        s += word(codes[63 + n / 64].value, codes[63 + n / 64].length);
        n %= 64;
    }
    // The terminating word is written even for 0, since a run is complete only with one: 64
    // becomes a make-up word and the word for 0.
    return s + word(codes[n].value, codes[n].length);
}

// A one-dimensional row: alternating runs from white.
std::string row1d(std::initializer_list<uint32_t> runs) {
    std::string s;
    // A row that starts black needs a white run of 0 in front, as in row1d({0, 16}). The sum of
    // the runs is not checked against a width, which lets a case write rows that are too long or
    // too short.
    bool black = false;
    for (uint32_t n : runs) {
        s += run(black, n);
        black = !black;
    }
    return s;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Eleven zeros and a one. Two of them in a row form the EOFB of a G4 strip, and a series of six
// after the last G3 row is the RTC.
const std::string kEol = "000000000001";
// Mode words of two-dimensional rows. V0 puts the next colour change right under the one in the
// row above, pass skips a run of that row, and horizontal must be followed by two runs, the first
// in the current colour.
const std::string kV0 = "1", kPass = "0001", kHorizontal = "001";

// A packed row of `width` pixels, black over the given spans.
Bytes rowBits(uint32_t width, std::initializer_list<std::pair<uint32_t, uint32_t>> black) {
    // Rounds up to whole bytes and starts all white, so the unused bits of the last byte stay 0:
    // 65535 pixels take 8192 bytes with one spare bit.
    Bytes row((width + 7) / 8, 0);
    // Spans are half-open and the leftmost pixel is the top bit of its byte. For width 16, {3, 5}
    // sets 0x10 and 0x08 and gives the bytes 0x18 0x00. A span must end within the width, as
    // nothing checks it here.
    for (auto [from, to] : black)
        for (uint32_t x = from; x < to; ++x) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    return row;
}

Bytes concat(std::initializer_list<Bytes> rows) {
    Bytes out;
    // Each row already fills whole bytes, so joining them gives the same layout as the collected
    // bits of a page.
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

// ---- Round trips ----

TEST(FaxCodec, DecodesWhatItEncodesInEveryKind) {
    struct Case {
        Pattern pattern;
        uint32_t width, height;
    };
    // The widths cover the edges: 77 leaves three spare bits in the last byte, 1 leaves seven, and
    // 65535 makes runs that can need several make-up words.
    for (const Case& c : {Case{Pattern::Text, 1728, 120}, Case{Pattern::RandomRuns, 6000, 20},
                          Case{Pattern::RandomBits, 77, 40}, Case{Pattern::AlternatingPixels, 64, 9},
                          Case{Pattern::AlternatingBytes, 40, 6}, Case{Pattern::Black, 1, 5},
                          Case{Pattern::White, 1, 3}, Case{Pattern::RandomBits, 65535, 3},
                          Case{Pattern::RandomRuns, 65535, 4}}) {
        const Picture pic = makePicture(c.pattern, c.width, c.height, c.width + 3);
        for (uint32_t kind : kKinds) {
            for (bool reversed : {false, true}) {
                SCOPED_TRACE(std::string(testing_bilevel::patternName(c.pattern)) + " " +
                             std::to_string(c.width) + ", " + kindName(kind) +
                             (reversed ? ", FillOrder 2" : ""));
                // The whole picture is one strip here, so rows per strip equals the height; pages
                // of several strips have their own test.
                FaxDecodeCall call(kind, int32_t(c.width), int32_t(c.height),
                                   {encodeStrip(pic, kind, reversed)}, int32_t(c.height));
                // The strip itself does not tell its bit order. The decoder learns of it only
                // through this flag, which therefore has to match the order used in encoding.
                if (reversed) call.parameters().flags |= FAX_REVERSED_BITS;
                ASSERT_EQ(call.run(), FLT_OK);
                EXPECT_EQ(call.rows().problems(), "");
                // The whole buffers are compared, so the spare bits at the end of each row must
                // agree as well.
                EXPECT_EQ(call.bits(), pic.bits);
            }
        }
    }
}

// Two bitmaps of one picture with opposite palettes code to the same
// strip; without a palette the values are gray levels, 0 black.
TEST(FaxCodec, EncodingTakesWhiteAndBlackFromThePalette) {
    const Picture pic = makePicture(Pattern::Text, 500, 60, 4);
    for (uint32_t kind : kKinds) {
        // Equal strips alone would not show which colour is black. The round trips settle that for
        // the default palette, and this strip ties the other two to it.
        const Bytes plain = encodeStrip(pic, kind);
        EXPECT_EQ(encodeStrip(pic, kind, false, FaxPalette::BlackWhite), plain) << kindName(kind);
        EXPECT_EQ(encodeStrip(pic, kind, false, FaxPalette::None), plain) << kindName(kind);
    }
}

// A bitmap stored bottom-up is coded top row first.
TEST(FaxCodec, BottomUpBitmapsAreCodedTopRowFirst) {
    const Picture pic = makePicture(Pattern::Text, 300, 50, 8);
    FaxBitmap upright(pic), bottomUp(pic, FaxPalette::WhiteBlack, true);
    FaxEncodeCall a, b;
    // G4 codes each row against the one above it, so taking the rows in the wrong order would
    // change the codes and not merely their sequence.
    ASSERT_EQ(a.run(upright.get(), FAX_G4, false), FLT_OK);
    ASSERT_EQ(b.run(bottomUp.get(), FAX_G4, false), FLT_OK);
    EXPECT_EQ(a.strip(), b.strip());
}

// ---- Pages: strips, planes, tiles, flags ----

// Every strip is coded on its own; the strip of the last rows is short.
TEST(FaxCodec, StripsAreDecodedEachOnItsOwn) {
    const Picture pic = makePicture(Pattern::Text, 900, 100, 2);
    for (uint32_t kind : kKinds) {
        SCOPED_TRACE(kindName(kind));
        // 100 rows by 30 make four strips, the last with 10 rows. A two-dimensional strip starts
        // afresh from a white reference row, so carrying the last row of one strip into the next
        // would spoil the result.
        FaxDecodeCall call(kind, int32_t(pic.width), int32_t(pic.height), encodeStrips(pic, kind, 30), 30);
        ASSERT_EQ(call.run(), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        EXPECT_EQ(call.bits(), pic.bits);
        // One row per delivery, in stored order.
        ASSERT_EQ(call.rows().deliveries().size(), pic.height);
        // The loop indexes one delivery per row, which is why the count before it is a fatal
        // assertion.
        for (int32_t y = 0; y < int32_t(pic.height); ++y)
            EXPECT_EQ(call.rows().deliveries()[size_t(y)].firstRow, y);
    }
}

// A plane bitmap stacks the planes; each plane's strips hold its rows.
// 10 rows in strips of 4 make 3 strips a plane, 9 in all.
TEST(FaxCodec, SeparatedPlanesTakeTheirOwnStrips) {
    const uint32_t width = 50, planeHeight = 10;
    std::vector<Picture> planes;
    std::vector<Bytes> strips;
    for (uint32_t p = 0; p < 3; ++p) {
        planes.push_back(makePicture(Pattern::RandomBits, width, planeHeight, 10 + p));
        // The strips may be moved out because the loop keeps the returned vector alive until it
        // ends.
        for (Bytes& strip : encodeStrips(planes[p], FAX_G4, 4)) strips.push_back(std::move(strip));
    }
    // The target is 30 rows high, the three planes stacked. Read as one plane it would need only 8
    // strips of 4 rows, with strip 2 full; with planes, strips 0, 3 and 6 each begin a plane and
    // strips 2, 5 and 8 hold 2 rows.
    FaxDecodeCall call(FAX_G4, int32_t(width), int32_t(3 * planeHeight), strips, 4);
    call.planes(3);
    ASSERT_EQ(call.run(), FLT_OK);
    EXPECT_EQ(call.rows().problems(), "");
    EXPECT_EQ(call.bits(), concat({planes[0].bits, planes[1].bits, planes[2].bits}));
}

// Tiles side by side: each tile's rows land in its columns of the band;
// the tiles of the last column reach past the page's width.
TEST(FaxCodec, TilesAreAssembledIntoBands) {
    const uint32_t width = 80, height = 40, tileWidth = 32, tileLength = 16;
    // The page picture is larger than the 80 by 40 target so that every tile can be cut out full:
    // three columns reach 96 pixels and three bands reach 48 rows.
    const Picture page = makePicture(Pattern::RandomRuns, 96, 48, 6);
    std::vector<Bytes> tiles;
    for (uint32_t ty = 0; ty < height; ty += tileLength)
        for (uint32_t tx = 0; tx < width; tx += tileWidth) {
            Picture tile(tileWidth, tileLength);
            // Copying by bytes works because tile columns start at multiples of 32 pixels: the
            // tile at 64 begins at byte 8 of the page row.
            for (uint32_t y = 0; y < tileLength; ++y)
                std::copy_n(page.row(ty + y) + tx / 8, tile.rowBytes, tile.row(y));
            tiles.push_back(encodeStrip(tile, FAX_G3_2D));
        }
    FaxDecodeCall call(FAX_G3_2D, int32_t(width), int32_t(height), tiles, int32_t(tileLength));
    // A strip width below the page width is what turns the strips into tiles. They are listed left
    // to right, then band by band, as the loops above push them.
    call.stripInfo().stripWidth = int32_t(tileWidth);
    ASSERT_EQ(call.run(), FLT_OK);
    EXPECT_EQ(call.rows().problems(), "");
    // Held in one variable because both iterators of a comparison must come from the same vector.
    const Bytes got = call.bits();
    // A target row is 80 pixels, exactly 10 bytes, while a row of the larger picture has 12. Only
    // the first 10 are compared, and rows 40 to 47 of the last tiles are left out.
    for (uint32_t y = 0; y < height; ++y)
        EXPECT_TRUE(std::equal(got.begin() + y * 10, got.begin() + y * 10 + 10, page.row(y))) << y;
}

// The orientation bits and the polarity bit leave the rows as stored: the
// host bitmap carries the orientation, and the palette the polarity.
TEST(FaxCodec, OrientationAndPolarityBitsLeaveTheStoredRows) {
    const Picture pic = makePicture(Pattern::Text, 200, 40, 3);
    const Bytes strip = encodeStrip(pic, FAX_G4);
    for (uint32_t flags : {0x1u, 0x200u, 0x80u, 0x0u, 0x100u, 0x10u, 0x400u, 0x20u, 0x1u | 0x4u}) {
        SCOPED_TRACE(flags);
        FaxDecodeCall call(FAX_G4, 200, 40, {strip}, 40);
        // Assigned, not added to what was there, so each pass runs with exactly the bits listed.
        call.parameters().flags = flags;
        ASSERT_EQ(call.run(), FLT_OK);
        EXPECT_EQ(call.rows().problems(), "");
        EXPECT_EQ(call.bits(), pic.bits);
    }
}

// A strip flagged as uncompressed holds packed rows as they are.
TEST(FaxCodec, StripsFlaggedUncompressedHoldPlainRows) {
    const Picture top = makePicture(Pattern::RandomBits, 20, 4, 1);
    const Picture bottom = makePicture(Pattern::Text, 20, 4, 2);
    // The first strip is the picture's own 12 bytes, 4 rows of 3 bytes, with no code words; the
    // second is real G4 data. Mixing them shows that the choice is made per strip and not per
    // page.
    FaxDecodeCall call(FAX_G4, 20, 8, {top.bits, encodeStrip(bottom, FAX_G4)}, 4);
    // One entry per strip. The second strip's value is not the uncompressed mark, so its data
    // still goes through the G4 decoder.
    call.stripFlags({FAX_STRIP_UNCOMPRESSED, 4});
    ASSERT_EQ(call.run(), FLT_OK);
    EXPECT_EQ(call.bits(), concat({top.bits, bottom.bits}));
}

// ---- The blocks the library refuses ----

TEST(FaxCodec, RefusesBlocksThatDoNotDescribeABilevelPage) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each changes one
        // field of the call it is given.
        void (*spoil)(FaxDecodeCall&);
        Status status;
    };
    const Case cases[] = {
        {"unknown kind", [](FaxDecodeCall& c) { c.parameters().kind = 0x45; }, FLT_ERR_PARAMETER},
        {"word 3 not 1", [](FaxDecodeCall& c) { c.parameters().bitsPerPixel = 8; }, FLT_ERR_PARAMETER},
        {"word 6 not 0", [](FaxDecodeCall& c) { c.parameters().reserved6 = 1; }, FLT_ERR_PARAMETER},
        {"width not the target's", [](FaxDecodeCall& c) { c.parameters().width = 9; }, FLT_ERR_PARAMETER},
        {"height not the target's", [](FaxDecodeCall& c) { c.parameters().height = 7; }, FLT_ERR_PARAMETER},
        {"strip width 0", [](FaxDecodeCall& c) { c.stripInfo().stripWidth = 0; }, FLT_ERR_IMAGE_TYPE},
        {"target not 1 bit", [](FaxDecodeCall& c) { c.target().bitsPerPixel = 2; }, FLT_ERR_BITS_PER_PIXEL},
        {"target rows too short", [](FaxDecodeCall& c) { c.target().bytesPerLine = 1; }, FLT_ERR_BITS_PER_PIXEL},
    };
    const Picture pic = makePicture(Pattern::Text, 16, 8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the spoiled field would otherwise carry over and hide
        // which one caused the refusal.
        FaxDecodeCall call(FAX_G4, 16, 8, {encodeStrip(pic, FAX_G4)}, 8);
        c.spoil(call);
        EXPECT_EQ(call.run(), c.status);
        if (c.status != FLT_OK) {
            // The refusal has to come before the first row, so that the host is never left with
            // part of a page.
            EXPECT_TRUE(call.rows().deliveries().empty());
        }
    }
    // Missing arguments.
    FaxDecodeCall call(FAX_G4, 16, 8, {encodeStrip(pic, FAX_G4)}, 8);
    // Called directly and not through the rig, so that the parameter block can be left out.
    EXPECT_EQ(faxDecodeStrips(nullptr, 0, nullptr, &call.stripInfo(), nullptr, &call.target(),
                              &RowCollector::callback, 1, 0, nullptr),
              FLT_ERR_PARAMETER);
    EXPECT_EQ(faxDecodeStrips(nullptr, 0, &call.parameters(), &call.stripInfo(), nullptr,
                              &call.target(), &RowCollector::callback, 2, 0, nullptr),
              FLT_ERR_PARAMETER);
}

TEST(FaxCodec, EncodingRefusesWhatIsNoBilevelPage) {
    const Picture pic = makePicture(Pattern::Text, 16, 8, 1);
    FaxBitmap bitmap(pic);
    uint32_t count = 7;
    // The five calls share one argument list and each departs from it in a single place: no
    // bitmap, 2 for 1, an unknown kind, no place for the count, and 2 for 0 after the count.
    EXPECT_EQ(faxEncodeStrips(nullptr, 0, nullptr, 1, FAX_G4, 0, 0, 0, &count, 0, 0, 0), FLT_ERR_NO_BITMAP);
    EXPECT_EQ(faxEncodeStrips(nullptr, 0, bitmap.get(), 2, FAX_G4, 0, 0, 0, &count, 0, 0, 0), FLT_ERR_PARAMETER);
    EXPECT_EQ(faxEncodeStrips(nullptr, 0, bitmap.get(), 1, 0x41, 0, 0, 0, &count, 0, 0, 0), FLT_ERR_PARAMETER);
    EXPECT_EQ(faxEncodeStrips(nullptr, 0, bitmap.get(), 1, FAX_G4, 0, 0, 0, nullptr, 0, 0, 0), FLT_ERR_PARAMETER);
    EXPECT_EQ(faxEncodeStrips(nullptr, 0, bitmap.get(), 1, FAX_G4, 0, 0, 0, &count, 2, 0, 0), FLT_ERR_PARAMETER);
    HostBitmap gray{};
    // Eight bits per pixel, so the bitmap itself is valid but is not a bilevel one.
    ASSERT_TRUE(hostInitBitmap(&gray, 16, 8, 8));
    EXPECT_EQ(faxEncodeStrips(nullptr, 0, &gray, 1, FAX_G4, 0, 0, 0, &count, 0, 0, 0), FLT_ERR_BITS_PER_PIXEL);
    // A bitmap without pixel memory gives no rows.
    HostBitmap empty{};
    ASSERT_TRUE(hostInitBitmap(&empty, 16, 8, 1));
    FaxEncodeCall encode;
    EXPECT_EQ(encode.run(&empty, FAX_G4, false), FLT_ERR_NO_BITMAP);
}

// ---- Hostile strips ----

struct Hostile {
    const char* name;
    uint32_t kind;
    uint32_t width, height, rowsPerStrip;
    std::vector<std::string> strips;  // bit text, one per strip
    Bytes expected;                   // the rows, packed; empty: not checked
};

// Every case: FLT_OK, every row delivered once in order, nothing left
// allocated (the sanitizer build checks every access).
TEST(FaxCodec, HostileStripsDeliverEveryRowAndStayInside) {
    // The expected rows are worked out by hand. Runs 10 and 10 overshoot width 16, so the black
    // run is dropped and the row stays white. In the pass case the row above is black from 4 to 8:
    // pass moves to 8, then horizontal adds 4 white and 4 black, giving black from 12 to 16. In
    // the G4 damage case two rows of black 3 to 8 come out, then white ones, because later G4 rows
    // cannot be decoded without the damaged one.
    const std::vector<Hostile> cases = {
        {"g3 1d: a word not in the tables gives the row up; the next EOL resynchronises", FAX_G3_1D,
         16, 3, 3,
         {kEol + row1d({4, 4, 8}) + kEol + run(false, 2) + "000000001" + "1010" + kEol + row1d({16})},
         concat({rowBits(16, {{4, 8}}), rowBits(16, {}), rowBits(16, {})})},
        {"g3 1d: a run past the width is not painted", FAX_G3_1D, 16, 2, 2,
         {kEol + row1d({10, 10}) + kEol + row1d({2, 3, 11})},
         concat({rowBits(16, {}), rowBits(16, {{2, 5}})})},
        {"g3 1d: an EOL in the middle of a row begins the next row", FAX_G3_1D, 16, 3, 3,
         {kEol + row1d({3, 2}) + kEol + row1d({1, 15}) + kEol + row1d({16})},
         concat({rowBits(16, {{3, 5}}), rowBits(16, {{1, 16}}), rowBits(16, {})})},
        {"g3 1d: codes that fill the row early, then garbage up to the EOL", FAX_G3_1D, 16, 2, 2,
         {kEol + row1d({16}) + "1011011" + kEol + row1d({5, 11})},
         concat({rowBits(16, {}), rowBits(16, {{5, 16}})})},
        {"g3 1d: rows without EOLs, a damaged one ends the strip", FAX_G3_1D, 16, 3, 3,
         {row1d({2, 14}) + "00000000" + "1" + row1d({16})},
         concat({rowBits(16, {{2, 16}}), rowBits(16, {}), rowBits(16, {})})},
        {"g3 1d: RTC ends the strip, the rows after it are white", FAX_G3_1D, 16, 3, 3,
         {kEol + row1d({0, 16}) + kEol + kEol + kEol + kEol + kEol + kEol + row1d({0, 16})},
         concat({rowBits(16, {{0, 16}}), rowBits(16, {}), rowBits(16, {})})},
        {"g3 2d: EOL and tag bits, a pass and a horizontal mode", FAX_G3_2D, 16, 2, 2,
         {kEol + "1" + row1d({4, 4, 8}) + kEol + "0" + kPass + kHorizontal + run(false, 4) + run(true, 4) + kV0},
         concat({rowBits(16, {{4, 8}}), rowBits(16, {{12, 16}})})},
        {"g3 2d: an extension code (uncompressed mode) is damage", FAX_G3_2D, 16, 2, 2,
         {kEol + "1" + row1d({4, 4, 8}) + kEol + "0" + "0000001111" + "1111" + kEol + "0" + kV0 + kV0 + kV0},
         concat({rowBits(16, {{4, 8}}), rowBits(16, {})})},
        {"g3 2d: a vertical mode left of a0 is damage", FAX_G3_2D, 16, 2, 2,
         {kEol + "1" + row1d({2, 2, 12}) + kEol + "0" + kV0 + "0000010" + kV0},
         concat({rowBits(16, {{2, 4}}), rowBits(16, {})})},
        {"g4: rows before the damage, white rows after it", FAX_G4, 16, 4, 4,
         {kHorizontal + run(false, 3) + run(true, 5) + kV0 + /* row 1 */ kV0 + kV0 + kV0 +
          /* row 2 */ kV0 + "0000001000" + kV0 + kV0 + kV0},
         concat({rowBits(16, {{3, 8}}), rowBits(16, {{3, 8}}), rowBits(16, {}), rowBits(16, {})})},
        {"g4: EOFB ends the strip", FAX_G4, 16, 3, 3,
         {kHorizontal + run(false, 0) + run(true, 16) + kEol + kEol + kV0 + kV0},
         concat({rowBits(16, {{0, 16}}), rowBits(16, {}), rowBits(16, {})})},
        {"g4: a vertical mode past the width", FAX_G4, 16, 2, 2,
         {kHorizontal + run(false, 14) + run(true, 2) + "0000011"},
         concat({rowBits(16, {{14, 16}}), rowBits(16, {})})},
        {"g4: horizontal runs past the width", FAX_G4, 16, 1, 1,
         {kHorizontal + run(false, 10) + run(true, 9)}, rowBits(16, {})},
        {"g4: make-up words without end", FAX_G4, 40, 1, 1,
         {kHorizontal + repeat(word(0x01F, 12), 40)},  // 2560, again and again
         rowBits(40, {})},
        {"a strip's rows past RowsPerStrip, and strips past the page, are not delivered", FAX_G4, 8, 2, 2,
         {std::string(12, '1'), kHorizontal + run(false, 2) + run(true, 6) + kV0},
         concat({Bytes(1, 0), Bytes(1, 0)})},
        {"an empty strip and a strip that ends early", FAX_G3_1D, 16, 4, 2,
         {"", kEol + row1d({1, 15}) + kEol + row1d({1})},
         concat({rowBits(16, {}), rowBits(16, {}), rowBits(16, {{1, 16}}), rowBits(16, {})})},
        {"fewer strips than the page needs", FAX_G4, 8, 5, 2, {kV0 + kV0}, Bytes(5, 0)},
        {"width 1", FAX_G3_2D, 1, 3, 3,
         {kEol + "1" + row1d({0, 1}) + kEol + "0" + kV0 + kV0 + kEol + "0" + "011"},
         Bytes{0x80, 0x80, 0x00}},
        {"only zeros", FAX_G3_2D, 30, 3, 3, {std::string(200, '0')}, Bytes(12, 0)},
        {"only ones", FAX_G3_1D, 30, 3, 3, {std::string(200, '1')}, {}},
        {"width 65535, runs of many make-up words", FAX_G4, 65535, 2, 2,
         {kHorizontal + run(false, 65000) + run(true, 535) + kV0 + kPass},
         concat({rowBits(65535, {{65000, 65535}}), rowBits(65535, {{65000, 65535}})})},
        {"no strips at all", FAX_G3_1D, 9, 2, 2, {}, Bytes(4, 0)},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> strips;
        for (const std::string& s : c.strips) strips.push_back(bytesFromBits(s));
        KernelCounters before{}, after{};
        // Read after the strips are built, so the difference measured below belongs to the decode
        // call alone.
        kernelGetCounters(&before);
        {
            FaxDecodeCall call(c.kind, int32_t(c.width), int32_t(c.height), strips,
                               int32_t(c.rowsPerStrip));
            // Damage inside a strip is not an error to the caller; it shows only as white or
            // partial rows.
            ASSERT_EQ(call.run(), FLT_OK);
            EXPECT_EQ(call.rows().problems(), "");
            // An empty expectation skips just the comparison of pixels. The status, the order of
            // the rows and the block count are checked for those cases too.
            if (!c.expected.empty()) {
                EXPECT_EQ(call.bits(), c.expected);
            }
        }
        // Read only after the inner scope has destroyed the call, so blocks that the rig itself
        // holds are not counted as left over.
        kernelGetCounters(&after);
        EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    }
}

// Strips whose offsets or byte counts lie past the file's end are I/O
// failures, not pages loaded from whatever the file gave.
TEST(FaxCodec, StripsPastTheFileAreReadFailures) {
    const Picture pic = makePicture(Pattern::Text, 100, 10, 1);
    FaxDecodeCall call(FAX_G4, 100, 10, {encodeStrip(pic, FAX_G4)}, 10);
    // The strip now claims 100 bytes more than the encoder wrote, so its start can be found but
    // the read comes up short.
    call.byteCounts()[0] += 100;
    EXPECT_EQ(call.run(), FLT_ERR_READ);
    // Put back first, so that the offset is the only thing wrong in the second run.
    call.byteCounts()[0] -= 100;
    // One more than the largest signed 32-bit offset, so positioning fails before any read and the
    // status differs from the one above.
    call.offsets()[0] = 0x80000000u;
    EXPECT_EQ(call.run(), FLT_ERR_SEEK);
}

TEST(FaxCodec, ACallbackAnswerOtherThanOneStopsTheDecoding) {
    const Picture pic = makePicture(Pattern::Text, 100, 10, 1);
    FaxDecodeCall call(FAX_G3_2D, 100, 10, {encodeStrip(pic, FAX_G3_2D)}, 10);
    // The third of ten rows is answered with -77. That value comes back unchanged as the status,
    // and the count of 3 shows that no row followed it.
    call.rows().answerAt(3, -77);
    EXPECT_EQ(call.run(), -77);
    EXPECT_EQ(call.rows().deliveries().size(), 3u);
}

// ---- Fault sweeps ----

TEST(FaxCodec, DecodingReleasesEverythingUnderEveryFault) {
    const Picture pic = makePicture(Pattern::Text, 1728, 200, 1);
    for (uint32_t kind : kKinds) {
        SCOPED_TRACE(kindName(kind));
        // Two strips of 100 rows, so faults can also strike after the first strip has been
        // decoded.
        FaxDecodeCall call(kind, int32_t(pic.width), int32_t(pic.height), encodeStrips(pic, kind, 100), 100);
        // The same call is run again and again, so each run must leave it fit for the next. FLT_OK
        // is among the accepted answers for the run without a fault; the loop below rules it out
        // for the others.
        const std::vector<SweepResult> sweeps = faultSweepAll(
            [&] { return call.run(); }, {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_READ, FLT_ERR_SEEK},
            kindName(kind), {KERNEL_FAULT_ALLOC, KERNEL_FAULT_READ, KERNEL_FAULT_SEEK});
        for (const SweepResult& sweep : sweeps) {
            // Without this a sweep that never hit an allocation, read or seek would pass while
            // testing nothing.
            EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
            EXPECT_EQ(sweep.cleanStatus, FLT_OK);
            // A fault that still ended in FLT_OK would mean that a failure was swallowed and a
            // damaged page reported as good.
            for (Status s : sweep.statuses) EXPECT_NE(s, FLT_OK) << faultKindName(sweep.kind);
        }
    }
}

TEST(FaxCodec, EncodingReleasesEverythingUnderEveryFault) {
    const Picture pic = makePicture(Pattern::Text, 1728, 300, 1);
    // Made once outside the sweeps, so that its own allocations are not among those made to fail.
    FaxBitmap bitmap(pic);
    for (uint32_t kind : kKinds) {
        SCOPED_TRACE(kindName(kind));
        FaxEncodeCall encode;
        const std::vector<SweepResult> sweeps = faultSweepAll(
            [&] { return encode.run(bitmap.get(), kind, false); },
            {FLT_OK, FLT_ERR_NOMEM, FLT_ERR_WRITE, FLT_ERR_SEEK}, kindName(kind),
            {KERNEL_FAULT_ALLOC, KERNEL_FAULT_WRITE});
        for (const SweepResult& sweep : sweeps) {
            EXPECT_GT(sweep.faults(), 0u) << faultKindName(sweep.kind);
            EXPECT_EQ(sweep.cleanStatus, FLT_OK);
            for (Status s : sweep.statuses) EXPECT_NE(s, FLT_OK) << faultKindName(sweep.kind);
        }
    }
}

}  // namespace
}  // namespace testkit
