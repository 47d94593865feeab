// fltComment on built files: the id ranges, the four value kinds in both
// byte orders, the size-only call, cut buffers, the focal-plane unit
// conversion, pages, and hostile counts and offsets.
#include <gtest/gtest.h>

#include <cstring>

#include "meta/comment_catalogue.h"
#include "qxtif/entry_points.h"
#include "support/host_rig.h"
#include "support/meta_calls.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;
// Drives fltComment over small TIFF files built in memory and written to temporary files, mostly
// once per byte order in this table. A test builds a page, often with an Exif or GPS directory
// hanging from it, then asks for a comment by id and compares both the returned status and the
// bytes. A positive status is the full size of the value, 0 means there is no such comment, and
// the error codes cover refused requests, wrong types and failed reads. Expected bytes are written
// low byte first whatever the file's order, so the tests assume a little-endian host.
constexpr ByteOrder kOrders[] = {ByteOrder::Little, ByteOrder::Big};

// Lays out numerator then denominator, 4 bytes each with the low byte first, so {1, 250} becomes
// 01 00 00 00 FA 00 00 00.
Bytes rationalBytes(std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    Bytes out;
    for (const auto& [n, d] : values)
        for (uint32_t v : {n, d})
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

Bytes shortBytes(std::initializer_list<uint16_t> values) {
    Bytes out;
    for (uint16_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

// A one-page file whose page holds `page` entries and an Exif directory of
// `exif` entries (none when the callback adds nothing).
struct ExifFile {
    explicit ExifFile(ByteOrder order) : builder(order) {}
    TiffBuilder builder;
    IfdBuilder& page() { return builder.ifd(0); }
    // Index 1 is the Exif directory only because exifFile adds the page first and the detached
    // directory second.
    IfdBuilder& exif() { return builder.ifd(1); }
};

// Callers add their Exif entries after this returns, when the pointer entry 34665 is already in
// the page. offsetValue() therefore has to stand for an offset that is settled when the file is
// built, not for a number known here.
std::unique_ptr<ExifFile> exifFile(ByteOrder order) {
    auto f = std::make_unique<ExifFile>(order);
    IfdBuilder& page = f->builder.addIfd();
    IfdBuilder& exif = f->builder.addDetachedIfd();
    page.add(256, Type::Short, {8}).add(34665, Type::Long, {exif.offsetValue()});
    return f;
}

TEST(FltComment, IdsOutsideTheCatalogueAreRefusedBeforeTheFileIsOpened) {
    // The path does not exist, so a parameter error shows that the id was checked before any
    // attempt to open the file.
    for (uint32_t id : {10u, 20u, 68u, 157u, 175u, 0xFFFFFFFFu}) {
        CommentRequest request = commentRequest("/no/such/file.tif", id);
        EXPECT_EQ(fltComment(&request), FLT_ERR_PARAMETER) << id;
    }
    // Valid ids from the ends of the ranges pass the id check and get as far as the open, which
    // fails.
    for (uint32_t id : {9u, 21u, 41u, 67u, 158u, 174u}) {
        CommentRequest request = commentRequest("/no/such/file.tif", id);
        EXPECT_EQ(fltComment(&request), FLT_ERR_OPEN) << id;
    }
    CommentRequest unnamed = commentRequest(nullptr, CMT_ARTIST);
    EXPECT_EQ(fltComment(&unnamed), FLT_ERR_NO_FILENAME);
    EXPECT_EQ(fltComment(nullptr), FLT_ERR_PARAMETER);
}

TEST(FltComment, TextTagsComeBackInFileOrderWithWhateverZeroTheFileStores) {
    for (ByteOrder order : kOrders) {
        TiffBuilder b(order);
        b.addIfd()
            .add(256, Type::Short, {8})
            .addBytes(305, 2, 3, {'a', 'b', 0})  // inline
            .addAscii(315, "A. Artist")
            .addBytes(33432, 2, 5, {'(', 'c', ')', ' ', 'x'});  // no zero stored
        TempFile file(b.build());
        EXPECT_EQ(readCommentValue(file.path(), CMT_SOFTWARE).bytes, (Bytes{'a', 'b', 0}));
        CommentValue artist = readCommentValue(file.path(), CMT_ARTIST);
        // Nine characters and the stored zero: the status counts the zero as part of the value.
        EXPECT_EQ(artist.status, 10);
        EXPECT_EQ(std::string(artist.bytes.begin(), artist.bytes.end()), std::string("A. Artist\0", 10));
        // The value comes back as the 5 stored bytes; the reader adds no terminating zero, so
        // callers can't treat the buffer as a C string.
        EXPECT_EQ(readCommentValue(file.path(), CMT_COPYRIGHT).bytes,
                  (Bytes{'(', 'c', ')', ' ', 'x'}));
        // A tag that the page lacks gives 0, not an error code.
        EXPECT_EQ(readCommentValue(file.path(), CMT_MAKE).status, 0);

        // A smaller buffer gets what fits; the whole size is still returned.
        uint8_t cut[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // The buffer is declared one byte shorter than the array, so the fourth 0xEE shows that
        // nothing is written past the given size.
        CommentRequest request = commentRequest(file.c_str(), CMT_ARTIST, 1, cut, 3);
        EXPECT_EQ(fltComment(&request), 10);
        EXPECT_EQ(Bytes(cut, cut + 4), (Bytes{'A', '.', ' ', 0xEE}));
    }
}

TEST(FltComment, ExifAndGpsValuesComeBackInHostOrderFromBothByteOrders) {
    // Index 0 collects the values from the little-endian file and index 1 those from the
    // big-endian one. Both are compared with the same expected list.
    std::vector<CommentValue> seen[2];
    for (ByteOrder order : kOrders) {
        TiffBuilder b(order);
        IfdBuilder& page = b.addIfd();
        IfdBuilder& exif = b.addDetachedIfd();
        IfdBuilder& gps = b.addDetachedIfd();
        page.add(256, Type::Short, {8})
            .add(34665, Type::Long, {exif.offsetValue()})
            .add(34853, Type::Long, {gps.offsetValue()});
        exif.add(33434, Type::Rational, {1, 250})
            .add(34855, Type::Short, {100, 200, 400})
            .add(36864, Type::Undefined, {'0', '2', '2', '0'})
            .add(37377, Type::SRational, {-7, 3})
            .add(37383, Type::Short, {5})
            .add(41492, Type::Short, {10, 20});
        gps.add(1, Type::Ascii, {'N', 0}).add(2, Type::Rational, {51, 1, 30, 1, 1250, 100});
        TempFile file(b.build());
        // The order here has to match that of the expected list below, since the two are compared
        // by index.
        const uint32_t ids[] = {CMT_EXIF_EXPOSURE_TIME, CMT_EXIF_ISO_SPEED_RATINGS,
                                CMT_EXIF_VERSION,       CMT_EXIF_SHUTTER_SPEED,
                                CMT_EXIF_METERING_MODE, CMT_EXIF_SUBJECT_LOCATION,
                                CMT_GPS_LATITUDE_REF,   CMT_GPS_LATITUDE};
        for (uint32_t id : ids) seen[order == ByteOrder::Big].push_back(readCommentValue(file.path(), id));
    }
    const Bytes expected[] = {
        rationalBytes({{1, 250}}),
        shortBytes({100, 200, 400}),
        Bytes{'0', '2', '2', '0'},
        rationalBytes({{uint32_t(-7), 3}}),
        shortBytes({5}),
        shortBytes({10, 20}),
        Bytes{'N', 0},
        rationalBytes({{51, 1}, {30, 1}, {1250, 100}}),
    };
    for (int big = 0; big < 2; ++big) {
        // A fatal check, because the loop below indexes seen[big] by the length of the expected
        // list.
        ASSERT_EQ(seen[big].size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(seen[big][i].status, Status(expected[i].size())) << big << " " << i;
            EXPECT_EQ(seen[big][i].bytes, expected[i]) << big << " " << i;
        }
    }
}

// Without a buffer the size follows from the catalogue's type and the file's count, whatever type
// the file stores. ExposureTime stored as one LONG still gives 1 * 8 = 8, and DateTimeOriginal
// stored as three SHORTs gives 3 * 1 = 3. With a buffer the stored type has to match. Flash has
// the right type and a wrong count, and it passes both calls with 2 bytes because a single-SHORT
// comment ignores the count.
TEST(FltComment, SizeOnlyCallsChecksNoTypeAndTypedCallsDo) {
    for (ByteOrder order : kOrders) {
        auto f = exifFile(order);
        f->exif()
            .add(33434, Type::Long, {250})           // ExposureTime as a LONG
            .add(36867, Type::Short, {1, 2, 3})      // DateTimeOriginal as SHORTs
            .add(37383, Type::Long, {5})             // MeteringMode as a LONG
            .add(37385, Type::Short, {7, 8, 9});     // Flash with three values
        TempFile file(f->builder.build());
        struct Case {
            uint32_t id;
            Status size;
            Status typed;
        } cases[] = {
            {CMT_EXIF_EXPOSURE_TIME, 8, FLT_ERR_COMMENT_TYPE},
            {CMT_EXIF_DATETIME_ORIGINAL, 3, FLT_ERR_COMMENT_TYPE},
            {CMT_EXIF_METERING_MODE, 2, FLT_ERR_COMMENT_TYPE},
            {CMT_EXIF_FLASH, 2, 2},
        };
        for (const Case& c : cases) {
            CommentRequest sizing = commentRequest(file.c_str(), c.id);
            EXPECT_EQ(fltComment(&sizing), c.size) << c.id;
            uint8_t buffer[32] = {};
            CommentRequest typed = commentRequest(file.c_str(), c.id, 1, buffer, sizeof buffer);
            EXPECT_EQ(fltComment(&typed), c.typed) << c.id;
        }
    }
}

TEST(FltComment, OneShortIsTakenFromTheValueFieldWhateverTheCount) {
    for (ByteOrder order : kOrders) {
        auto f = exifFile(order);
        // Flash with count 3: its field holds an offset, read as one SHORT.
        f->exif().add(37385, Type::Short, {7, 8, 9}).valuesAt(0x0102);
        // The three values end at 0x0102 + 6 = 0x0108, well inside this size, so the offset in the
        // field is a valid one.
        f->builder.minimumSize(0x0200);
        TempFile file(f->builder.build());
        CommentValue flash = readCommentValue(file.path(), CMT_EXIF_FLASH);
        // The first 16 bits of the field as stored: 0x0102 in a big-endian
        // file, 0x0102's low half in a little-endian one.
        const uint16_t expected = order == ByteOrder::Big ? 0 : 0x0102;
        EXPECT_EQ(flash.bytes, shortBytes({expected}));
    }
}

TEST(FltComment, ShortArraysAreInlineUpToTwoValues) {
    for (ByteOrder order : kOrders) {
        // Two SHORTs fill the 4-byte value field; from three on the field holds an offset instead,
        // so these counts cover both sides of that limit.
        for (uint32_t count : {1u, 2u, 3u, 5u}) {
            auto f = exifFile(order);
            std::vector<Value> values;
            Bytes expected;
            for (uint32_t i = 0; i < count; ++i) {
                // The two bytes of these values differ (0x1234, 0x2468, 0x369C and so on), so a
                // missing or doubled swap shows up.
                values.push_back(Value(0x1234u * (i + 1)));
                const uint16_t v = uint16_t(0x1234u * (i + 1));
                expected.push_back(uint8_t(v));
                expected.push_back(uint8_t(v >> 8));
            }
            f->exif().add(34855, Type::Short, values);
            TempFile file(f->builder.build());
            CommentValue iso = readCommentValue(file.path(), CMT_EXIF_ISO_SPEED_RATINGS);
            EXPECT_EQ(iso.bytes, expected) << count;
            // An odd buffer size swaps only whole values.
            uint8_t cut[3] = {0, 0, 0xEE};
            CommentRequest request =
                commentRequest(file.c_str(), CMT_EXIF_ISO_SPEED_RATINGS, 1, cut, 3);
            // The status is the size of the whole value, not the 3 bytes that fit.
            EXPECT_EQ(fltComment(&request), Status(2 * count));
            EXPECT_EQ(cut[0], expected[0]);
            EXPECT_EQ(cut[1], expected[1]);
            if (count >= 2) {
                // With values 0x1234, 0x2468, 0x369C a big-endian file holds 12 34 24 68 36 9C.
                // Three bytes are read and only the first pair is swapped, giving 34 12 24, so the
                // last byte is the high half of the second value, expected[3]. Two inline values
                // are put in host order before the cut, so there the last byte is the low half,
                // 68.
                EXPECT_EQ(cut[2], order == ByteOrder::Big && count > 2 ? expected[3] : expected[2]);
            }
        }
    }
}

// Unit 3 is centimetres, so the value is multiplied by 254/100: 100/1 becomes 25400/100. Unit 2 or
// no unit entry leaves it alone. For large terms both numbers are first shifted right by 8 bits:
// 2^24/1000 becomes 65536/3 and then (65536 * 254)/300, while 5/2^30 loses its numerator
// altogether and becomes 0.
TEST(FltComment, FocalPlaneResolutionsAreReturnedPerInch) {
    struct Case {
        uint32_t numerator, denominator;
        int unit;  // 0: no unit entry; -1: a malformed one
        uint32_t wantNumerator, wantDenominator;
        Status status;
    } cases[] = {
        {100, 1, 3, 25400, 100, 8},
        {100, 1, 2, 100, 1, 8},
        {100, 1, 0, 100, 1, 8},
        {1u << 24, 1000, 3, (1u << 16) * 254, 3 * 100, 8},
        {5, 1u << 30, 3, 0, (1u << 22) * 100, 8},
        {100, 1, -1, 100, 1, FLT_ERR_COMMENT_TYPE},
    };
    for (ByteOrder order : kOrders) {
        for (const Case& c : cases) {
            auto f = exifFile(order);
            f->exif().add(41486, Type::Rational, {c.numerator, c.denominator});
            if (c.unit > 0) f->exif().add(41488, Type::Short, {c.unit});
            // The right number in the wrong type: the unit entry has to be a SHORT, so this one
            // counts as malformed.
            if (c.unit < 0) f->exif().add(41488, Type::Long, {3});
            TempFile file(f->builder.build());
            uint8_t buffer[8] = {};
            CommentRequest request =
                commentRequest(file.c_str(), CMT_EXIF_FOCAL_PLANE_XRES, 1, buffer, 8);
            EXPECT_EQ(fltComment(&request), c.status) << c.numerator << " unit " << c.unit;
            // Checked for the failing case too: with a malformed unit the call returns an error,
            // yet the unconverted 100/1 is already in the buffer.
            EXPECT_EQ(Bytes(buffer, buffer + 8), rationalBytes({{c.wantNumerator, c.wantDenominator}}))
                << c.numerator << " unit " << c.unit;
        }
    }
}

TEST(FltComment, MissingPointersAndDirectoriesMeanNoComment) {
    for (ByteOrder order : kOrders) {
        // No ExifIFD: the page IFD is the last thing in the file.
        TiffBuilder plain(order);
        plain.addIfd().add(256, Type::Short, {8}).add(257, Type::Short, {8});
        TempFile plainFile(plain.build());
        // A missing pointer entry means the file has no such comment, which is status 0. A pointer
        // that leads outside the file is a read error instead, as the last test shows.
        EXPECT_EQ(readCommentValue(plainFile.path(), CMT_EXIF_EXPOSURE_TIME).status, 0);
        EXPECT_EQ(readCommentValue(plainFile.path(), CMT_GPS_LATITUDE).status, 0);

        // ExifIFD of type SHORT; a GPS directory of no entries or of a
        // negative count.
        TiffBuilder odd(order);
        IfdBuilder& page = odd.addIfd();
        IfdBuilder& gps = odd.addDetachedIfd();
        // Read as a signed 16-bit number 0x8001 is -32767, so the directory counts as empty and
        // its latitude entry is not found.
        gps.add(2, Type::Rational, {1, 1, 2, 1, 3, 1}).entryCountOverride(0x8001);
        page.add(256, Type::Short, {8})
            .add(34665, Type::Short, {8})
            .add(34853, Type::Long, {gps.offsetValue()});
        TempFile oddFile(odd.build());
        EXPECT_EQ(readCommentValue(oddFile.path(), CMT_EXIF_EXPOSURE_TIME).status, 0);
        EXPECT_EQ(readCommentValue(oddFile.path(), CMT_GPS_LATITUDE).status, 0);
    }
}

TEST(FltComment, PagesCountFromOneAndBeyondTheLastReadTheLast) {
    TiffBuilder b(ByteOrder::Big);
    for (const char* name : {"one", "two", "three"})
        b.addIfd().add(256, Type::Short, {8}).addAscii(285, name);
    TempFile file(b.build());
    // Numbers below 1 read the first page and numbers past the end read the last, so neither is an
    // error and a caller can't detect the end of the file this way.
    const std::pair<int32_t, std::string> cases[] = {
        {0, "one"}, {1, "one"}, {2, "two"}, {3, "three"}, {4, "three"}, {1000, "three"}, {-5, "one"}};
    for (const auto& [page, name] : cases) {
        CommentValue value = readCommentValue(file.path(), CMT_PAGENAME, page);
        EXPECT_EQ(std::string(value.bytes.begin(), value.bytes.end()), name + '\0') << page;
    }
}

TEST(FltComment, HostileCountsAndOffsetsFailAsReads) {
    for (ByteOrder order : kOrders) {
        // The sizes and offsets are picked to go wrong in 32-bit arithmetic. 0x20000001 rationals
        // of 8 bytes make 0x100000008, which wraps to 8 and would then seem to fit in the file. 50
        // shorts at 0xFFFFFFF0 end at 0x100000054, which wraps to 0x54.
        struct Case {
            const char* what;
            // A plain function pointer is enough because the lambdas in the table capture nothing.
            void (*add)(IfdBuilder& exif);
            uint32_t id;
        } cases[] = {
            {"text past the end",
             [](IfdBuilder& e) { e.addRawField(37510, 7, 100, 0x7FFFFF00); },
             CMT_EXIF_USER_COMMENT},
            {"a count of 2^31 bytes",
             [](IfdBuilder& e) { e.addRawField(37510, 7, 0x80000000u, 8); },
             CMT_EXIF_USER_COMMENT},
            {"rationals whose size wraps 32 bits",
             [](IfdBuilder& e) { e.addRawField(33434, 5, 0x20000001u, 8); },
             CMT_EXIF_EXPOSURE_TIME},
            {"shorts past the end",
             [](IfdBuilder& e) { e.addRawField(34855, 3, 50, 0xFFFFFFF0u); },
             CMT_EXIF_ISO_SPEED_RATINGS},
        };
        for (const Case& c : cases) {
            auto f = exifFile(order);
            c.add(f->exif());
            TempFile file(f->builder.build());
            // The range is checked even when only the size is asked for, so a caller never gets a
            // size to allocate for a value that the file can't hold.
            CommentRequest sizing = commentRequest(file.c_str(), c.id);
            EXPECT_EQ(fltComment(&sizing), FLT_ERR_READ) << c.what;
            uint8_t buffer[16];
            CommentRequest reading = commentRequest(file.c_str(), c.id, 1, buffer, sizeof buffer);
            EXPECT_EQ(fltComment(&reading), FLT_ERR_READ) << c.what;
        }

        // An Exif pointer past the end, and a directory that the file ends
        // inside before the tag.
        TiffBuilder far(order);
        far.addIfd().add(256, Type::Short, {8}).add(34665, Type::Long, {0x10000});
        TempFile farFile(far.build());
        EXPECT_EQ(readCommentValue(farFile.path(), CMT_EXIF_FNUMBER).status, FLT_ERR_READ);

        auto cut = exifFile(order);
        // One entry is stored but 40 are claimed. The search for FNumber passes the real entry and
        // runs on to the end of the file, which is a read error and not a missing comment.
        cut->exif().add(33434, Type::Rational, {1, 2}).entryCountOverride(40);
        const Bytes built = cut->builder.build();
        TempFile cutFile(built);
        EXPECT_EQ(readCommentValue(cutFile.path(), CMT_EXIF_FNUMBER).status, FLT_ERR_READ);
        // The tag before the end is still found.
        EXPECT_EQ(readCommentValue(cutFile.path(), CMT_EXIF_EXPOSURE_TIME).bytes,
                  rationalBytes({{1, 2}}));
    }
}

}  // namespace
}  // namespace testkit
