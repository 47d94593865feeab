// The fixture builder writes exactly the bytes it is told to: other tests
// trust its files to be what their recipes say.
#include "support/tiff_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads through at(), so an offset past the end throws instead of reading stray memory. The bytes
// 0x80, 0x02 give 0x0280, or 640, in little-endian order.
uint32_t read16(const Bytes& f, size_t at, ByteOrder o) {
    return o == ByteOrder::Little ? f.at(at) | f.at(at + 1) << 8 : f.at(at) << 8 | f.at(at + 1);
}

// Joins two 16-bit halves. Because read16 returns an unsigned 32-bit value, shifting a half by 16
// cannot overflow a signed int.
uint32_t read32(const Bytes& f, size_t at, ByteOrder o) {
    return o == ByteOrder::Little ? read16(f, at, o) | read16(f, at + 2, o) << 16
                                  : read16(f, at, o) << 16 | read16(f, at + 2, o);
}

// Value field of entry k of the IFD at offset ifd.
uint32_t fieldOf(const Bytes& f, uint32_t ifd, int k, ByteOrder o) {
    // Skips the two-byte entry count and k entries of 12 bytes, then the tag, type and count (8
    // bytes). For entry 1 of an IFD at 8 this reads at 8 + 2 + 12 + 8 = 30.
    return read32(f, ifd + 2 + 12 * k + 8, o);
}

// The link follows the last entry, found from the count stored in the file: four entries at 8 put
// it at 8 + 2 + 48 = 58. An IFD with an overridden count would send this to the wrong place.
uint32_t linkOf(const Bytes& f, uint32_t ifd, ByteOrder o) {
    return read32(f, ifd + 2 + 12 * read16(f, ifd, o), o);
}

// Four entries: a SHORT and a LONG inline, a RATIONAL out of line, an
// ASCII of three bytes inline.
Bytes smallFile(ByteOrder order) {
    TiffBuilder b(order);
    b.addIfd()
        .add(256, Type::Short, {640})
        .add(257, Type::Long, {480})
        .add(282, Type::Rational, {300, 1})
        .addAscii(305, "ab");
    return b.build();
}

TEST(TiffBuilder, SmallFileMatchesHandWrittenBytesInBothOrders) {
    // Header, IFD at 8 (54 bytes), the rational right after it at 62.
    // clang-format off
    const Bytes little = {
        'I', 'I', 42, 0, 8, 0, 0, 0,
        4, 0,
        0x00, 0x01, 3, 0, 1, 0, 0, 0, 0x80, 0x02, 0, 0,
        0x01, 0x01, 4, 0, 1, 0, 0, 0, 0xE0, 0x01, 0, 0,
        0x1A, 0x01, 5, 0, 1, 0, 0, 0, 62, 0, 0, 0,
        0x31, 0x01, 2, 0, 3, 0, 0, 0, 'a', 'b', 0, 0,
        0, 0, 0, 0,
        0x2C, 0x01, 0, 0, 1, 0, 0, 0,
    };
    // Inline values sit at the start of the four-byte field in both orders, so the SHORT 640 is
    // 0x02, 0x80, 0, 0 here and not 0, 0, 0x02, 0x80. The ASCII bytes are the same in both files.
    const Bytes big = {
        'M', 'M', 0, 42, 0, 0, 0, 8,
        0, 4,
        0x01, 0x00, 0, 3, 0, 0, 0, 1, 0x02, 0x80, 0, 0,
        0x01, 0x01, 0, 4, 0, 0, 0, 1, 0, 0, 0x01, 0xE0,
        0x01, 0x1A, 0, 5, 0, 0, 0, 1, 0, 0, 0, 62,
        0x01, 0x31, 0, 2, 0, 0, 0, 3, 'a', 'b', 0, 0,
        0, 0, 0, 0,
        0, 0, 0x01, 0x2C, 0, 0, 0, 1,
    };
    // clang-format on
    EXPECT_EQ(smallFile(ByteOrder::Little), little);
    EXPECT_EQ(smallFile(ByteOrder::Big), big);
}

TEST(TiffBuilder, PlaceholdersResolveToWhereBlobsAndIfdsLand) {
    for (ByteOrder o : {ByteOrder::Little, ByteOrder::Big}) {
        TiffBuilder b(o);
        const Bytes stripBytes = {1, 2, 3, 4, 5, 6, 7};  // odd size: the next item realigns
        BlobRef strip = b.addBlob(stripBytes);
        // These references are held while further IFDs are added, so the builder must keep earlier
        // ones valid as it grows.
        IfdBuilder& page1 = b.addIfd();
        IfdBuilder& exif = b.addDetachedIfd();
        IfdBuilder& page2 = b.addIfd();
        // Neither the strip nor the IFDs have a place yet. The entries hold placeholders that
        // build() turns into numbers, which is why offsetOf is asked only afterwards.
        page1.add(273, Type::Long, {strip}).add(279, Type::Short, {Value::sizeOf(strip)});
        page1.add(34665, Type::Long, {exif.offsetValue()});
        exif.add(36867, Type::Ascii, {'x', 0});
        page2.add(256, Type::Short, {1});
        const Bytes f = b.build();

        const uint32_t p1 = b.offsetOf(page1), p2 = b.offsetOf(page2), ex = b.offsetOf(exif);
        EXPECT_EQ(b.offsetOf(strip), 8u);
        EXPECT_EQ(read32(f, 4, o), p1);
        EXPECT_EQ(fieldOf(f, p1, 0, o), 8u);
        // A 32-bit read of this field in big-endian order would give 7 << 16, so only the first
        // two bytes are read.
        EXPECT_EQ(read16(f, p1 + 2 + 12 + 8, o), 7u);  // SHORT inline, left-justified
        EXPECT_EQ(fieldOf(f, p1, 2, o), ex);
        EXPECT_EQ(linkOf(f, p1, o), p2);  // the detached IFD is not in the chain
        EXPECT_EQ(linkOf(f, ex, o), 0u);
        EXPECT_EQ(linkOf(f, p2, o), 0u);
        EXPECT_EQ(Bytes(f.begin() + 8, f.begin() + 15), stripBytes);
        // The strip fills bytes 8 to 14, so an IFD packed straight behind it would start at the
        // odd offset 15.
        for (uint32_t at : {p1, p2, ex}) EXPECT_EQ(at % 2, 0u);
    }
}

TEST(TiffBuilder, LinksAndFixedPlacesAreWrittenAsGiven) {
    const ByteOrder o = ByteOrder::Big;
    TiffBuilder b(o);
    b.placeBlob(8, Bytes(100, 0xAA));  // automatic items must step around it
    IfdBuilder& first = b.addIfd();
    IfdBuilder& second = b.addIfd();
    IfdBuilder& third = b.addIfd();
    first.add(256, Type::Short, {1});
    // The explicit link replaces the one that would lead on to the third IFD, while the first IFD
    // keeps its automatic link to 0x400.
    second.add(256, Type::Short, {2}).placeAt(0x400).linkTo(first);  // a loop
    third.add(256, Type::Short, {3}).nextIfd(0xFFFFFF00);            // past the end
    const Bytes f = b.build();

    const uint32_t firstAt = b.offsetOf(first);
    // The placed blob covers bytes 8 to 107, so 108 is the earliest place left for an automatic
    // item after it.
    EXPECT_GE(firstAt, 108u);
    EXPECT_EQ(b.offsetOf(second), 0x400u);
    EXPECT_EQ(linkOf(f, firstAt, o), 0x400u);
    EXPECT_EQ(linkOf(f, 0x400, o), firstAt);
    EXPECT_EQ(linkOf(f, b.offsetOf(third), o), 0xFFFFFF00u);
    EXPECT_EQ(f[8], 0xAA);
    EXPECT_EQ(f[107], 0xAA);
}

TEST(TiffBuilder, BrokenFieldsAreWrittenVerbatim) {
    const ByteOrder o = ByteOrder::Little;
    TiffBuilder b(o);
    // The order mark is only two bytes of text: numbers are still written in the order given to
    // the constructor, so version 43 comes out as 43, 0.
    b.orderMark('I', 'M').version(43).firstIfdOffset(0x10);
    IfdBuilder& ifd = b.addIfd();
    ifd.placeAt(0x10).entryCountOverride(500);
    ifd.addRawField(273, 4, 1000000, 0x7FFFFFF0);          // strips claimed far away
    // valuesAt and withCount act on the entry added just before them, so each must directly follow
    // its add.
    ifd.add(258, Type::Short, {8, 8, 8}).valuesAt(0x80);   // values where asked
    ifd.add(279, Type::Long, {10}).withCount(3);           // count lies
    ifd.addRawFieldBytes(999, 77, 4, 'w', 'x', 'y', 'z');  // unknown type
    const Bytes f = b.build();

    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{'I', 'M', 43, 0}));
    EXPECT_EQ(read32(f, 4, o), 0x10u);
    // Four entries are really written. Their fields are therefore read at fixed offsets, as the
    // stored count of 500 cannot be used to find anything.
    EXPECT_EQ(read16(f, 0x10, o), 500u);
    EXPECT_EQ(read32(f, 0x10 + 2 + 4, o), 1000000u);
    EXPECT_EQ(fieldOf(f, 0x10, 0, o), 0x7FFFFFF0u);
    EXPECT_EQ(fieldOf(f, 0x10, 1, o), 0x80u);
    // The three SHORTs lie at 0x80, 0x82 and 0x84, so this reads the last of them.
    EXPECT_EQ(read16(f, 0x84, o), 8u);
    EXPECT_EQ(read32(f, 0x10 + 2 + 24 + 4, o), 3u);
    // Three LONGs would need 12 bytes and an offset, but the field still holds the single real
    // value inline: the false count must not change the layout.
    EXPECT_EQ(fieldOf(f, 0x10, 2, o), 10u);
    EXPECT_EQ(read16(f, 0x10 + 2 + 36 + 2, o), 77u);
    EXPECT_EQ(f[0x10 + 2 + 36 + 8], 'w');
    EXPECT_EQ(f[0x10 + 2 + 36 + 11], 'z');
}

TEST(TiffBuilder, TruncationCutsThePlainFile) {
    TiffBuilder b(ByteOrder::Big);
    StripPage page;
    page.strips = {patternBytes(64, 3)};
    addStripPage(b, page);
    const Bytes whole = b.build();
    // The lengths cover an empty file, cuts inside the eight-byte header, the bare header, one
    // byte beyond it, and all but the last byte. The same builder is built again each time, so
    // build() must be repeatable.
    for (uint32_t length : {0u, 1u, 7u, 8u, 9u, static_cast<uint32_t>(whole.size() - 1)}) {
        b.truncateAt(length);
        const Bytes cut = b.build();
        ASSERT_EQ(cut.size(), length);
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
    }
    // A limit beyond the end must neither cut nor pad. Below, the largest limit takes truncation
    // out of play so that minimumSize alone adds the six bytes.
    b.truncateAt(static_cast<uint32_t>(whole.size() + 10));
    EXPECT_EQ(b.build(), whole);
    b.truncateAt(UINT32_MAX).minimumSize(static_cast<uint32_t>(whole.size() + 6));
    EXPECT_EQ(b.build().size(), whole.size() + 6);
}

TEST(TiffBuilder, StripPageRecipeSetsAndReplacesTags) {
    const ByteOrder o = ByteOrder::Big;
    TiffBuilder b(o);
    StripPage page;
    page.width = 70000;  // needs LONG dimensions
    page.height = 2;
    page.bitsPerSample = 8;
    page.samplesPerPixel = 3;
    page.photometric = 2;
    page.rowsPerStrip = 1;
    page.xResolution = page.yResolution = 300;
    // One row takes 70000 * 3 = 210000 bytes, and with one row per strip the two rows make two
    // strips. Their differing fill bytes tell them apart below.
    page.strips = {Bytes(210000, 1), Bytes(210000, 2)};
    IfdBuilder& ifd = addStripPage(b, page);
    // Replacing 259 must not leave a second entry, and removing 278 must close the gap, as the
    // ascending tag list below checks.
    ifd.set(259, Type::Short, {5}).remove(278);
    const Bytes f = b.build();

    const uint32_t at = b.offsetOf(ifd);
    const std::vector<uint32_t> tags = {256, 257, 258, 259, 262, 273, 277, 279, 282, 283, 296};
    ASSERT_EQ(read16(f, at, o), tags.size());
    for (size_t k = 0; k < tags.size(); ++k) EXPECT_EQ(read16(f, at + 2 + 12 * k, o), tags[k]);
    EXPECT_EQ(read16(f, at + 2 + 2, o), 4u);  // ImageWidth as LONG
    EXPECT_EQ(fieldOf(f, at, 0, o), 70000u);
    EXPECT_EQ(read16(f, at + 2 + 36 + 8, o), 5u);  // the replaced Compression
    // Two LONG offsets do not fit in the four-byte field, so entry 5 (tag 273) points to an array,
    // and the second strip's offset is four bytes into it.
    const uint32_t offsets = fieldOf(f, at, 5, o);
    const uint32_t strip2 = read32(f, offsets + 4, o);
    EXPECT_EQ(f.at(read32(f, offsets, o)), 1);
    EXPECT_EQ(f.at(strip2), 2);
    // Entry 7 (tag 279) points to its array in the same way. The size 210000 exceeds 65535, so the
    // byte counts need LONGs as well.
    EXPECT_EQ(read32(f, fieldOf(f, at, 7, o) + 4, o), 210000u);
}

}  // namespace
}  // namespace testkit
