// fltGetTag on built files: values inline and at offsets in both byte
// orders, unknown types, absent tags, pages and hostile entries.
#include <gtest/gtest.h>

#include "qxtif/entry_points.h"
#include "support/host_rig.h"
#include "support/meta_calls.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

using Bytes = std::vector<uint8_t>;
// The expected bytes are the same for both file orders, so a value left unswapped fails in one of
// them.
constexpr ByteOrder kOrders[] = {ByteOrder::Little, ByteOrder::Big};

// Writes the low byte first, which is the host order expected of the module: 301 (0x012D) becomes
// 2D 01. Floating-point values must be passed as their bit patterns, because the cast to uint64_t
// would convert 2.5 to 2.
template <typename T>
Bytes hostBytes(std::initializer_list<T> values) {
    Bytes out;
    for (T v : values)
        for (size_t i = 0; i < sizeof(T); ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
    return out;
}

TEST(FltGetTag, ValuesComeBackInHostOrderInlineOrAtTheirOffset) {
    for (ByteOrder order : kOrders) {
        TiffBuilder b(order);
        // A TIFF entry holds up to four bytes of value itself. The two SHORTs of 258 and the four
        // characters of 305 just fit, while the five characters of 306 have to be read from an
        // offset, so the entries lie on both sides of that limit.
        b.addIfd()
            .add(256, Type::Short, {301})
            .add(258, Type::Short, {8, 16})
            .add(273, Type::Long, {8, 100, 200, 300, 400, 500, 600, 700})
            .add(305, Type::Ascii, {'a', 'b', 'c', 0})
            .add(306, Type::Ascii, {'a', 'b', 'c', 'd', 0})
            .add(700, Type::SShort, {-2})
            .add(701, Type::Double, {1.5, -0.25})
            .add(702, Type::Float, {2.5});
        TempFile file(b.build());
        // Signed and floating values are given as raw bits: -2 as a 16-bit value is 0xFFFE, 1.5 as
        // a double is 0x3FF8000000000000, and 2.5 as a float is 0x40200000.
        struct Case {
            uint16_t tag, type;
            uint32_t count;
            Bytes bytes;
        } cases[] = {
            {256, 3, 1, hostBytes<uint16_t>({301})},
            {258, 3, 2, hostBytes<uint16_t>({8, 16})},
            {273, 4, 8, hostBytes<uint32_t>({8, 100, 200, 300, 400, 500, 600, 700})},
            {305, 2, 4, Bytes{'a', 'b', 'c', 0}},
            {306, 2, 5, Bytes{'a', 'b', 'c', 'd', 0}},
            {700, 8, 1, hostBytes<uint16_t>({0xFFFE})},
            {701, 12, 2, hostBytes<uint64_t>({0x3FF8000000000000ull, 0xBFD0000000000000ull})},
            {702, 11, 1, hostBytes<uint32_t>({0x40200000u})},
        };
        for (const Case& c : cases) {
            TagValue v = readTagValue(file.path(), c.tag);
            EXPECT_EQ(v.status, FLT_OK) << c.tag;
            EXPECT_EQ(v.type, c.type) << c.tag;
            EXPECT_EQ(v.count, c.count) << c.tag;
            EXPECT_EQ(v.bytes, c.bytes) << c.tag;
        }
    }
}

TEST(FltGetTag, UnknownTypesReportTypeAndCountAndCopyNothing) {
    TiffBuilder b(ByteOrder::Big);
    b.addIfd().add(256, Type::Short, {1}).addRawField(999, 13, 1, 0x12345678);
    TempFile file(b.build());
    uint16_t type = 0;
    uint32_t count = 0;
    // The filler differs from the entry's field 0x12345678, so copying even those four inline
    // bytes would show.
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    TagRequest request = tagRequest(file.c_str(), 999, 1, &type, &count, buffer);
    EXPECT_EQ(fltGetTag(&request), FLT_OK);
    EXPECT_EQ(type, 13);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(4, 0xEE));
}

TEST(FltGetTag, AbsentTagsTagZeroAndEmptyIfdsGiveZero) {
    TiffBuilder b;
    IfdBuilder& page = b.addIfd();
    IfdBuilder& exif = b.addDetachedIfd();
    // Tag 0 really is present here with the value 5, yet asking for it must answer 0 just as for a
    // tag that isn't there.
    page.add(0, Type::Short, {5}).add(256, Type::Short, {1}).add(34665, Type::Long, {exif.offsetValue()});
    exif.add(33434, Type::Rational, {1, 250});
    b.addIfd().placeAt(0x200);  // a second page of no entries
    TempFile file(b.build());
    EXPECT_EQ(readTagValue(file.path(), 0).status, 0);
    EXPECT_EQ(readTagValue(file.path(), 33434).status, 0);  // only in the Exif directory
    EXPECT_EQ(readTagValue(file.path(), 257).status, 0);
    // Page 1 has this tag, so the answer shows that a lookup on a page without entries doesn't
    // fall back to another page.
    EXPECT_EQ(readTagValue(file.path(), 256, 2).status, 0);
    EXPECT_EQ(readTagValue(file.path(), 256, 0).status, FLT_OK);
    TagRequest unnamed = tagRequest(nullptr, 256);
    EXPECT_EQ(fltGetTag(&unnamed), FLT_ERR_NO_FILENAME);
    TagRequest missing = tagRequest("/no/such/file.tif", 256);
    EXPECT_EQ(fltGetTag(&missing), FLT_ERR_OPEN);
}

TEST(FltGetTag, PagesCountFromOneAndBeyondTheLastReadTheLast) {
    TiffBuilder b(ByteOrder::Big);
    for (uint32_t width : {11u, 22u, 33u}) b.addIfd().add(256, Type::Long, {width});
    TempFile file(b.build());
    // Reading clamps the page number: 0 acts as page 1, and 9 in a file of three gives the last
    // page's 33. Deleting is stricter and refuses such numbers.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 11}, {1, 11}, {2, 22}, {3, 33}, {9, 33}};
    for (const auto& [page, width] : cases)
        EXPECT_EQ(readTagValue(file.path(), 256, page).bytes, hostBytes<uint32_t>({width})) << page;
}

TEST(FltGetTag, ValuesThatTheFileCannotHoldFailAsReads) {
    for (ByteOrder order : kOrders) {
        TiffBuilder b(order);
        // The sizes are chosen around 32-bit limits. Tag 701 has 0x10000001 values of 8 bytes,
        // 0x80000008 in all, which is negative as a signed number. Tag 702 has 0x20000000 of them,
        // exactly 2^32, which wraps to 0 and would pass for an empty value if multiplied in 32
        // bits.
        b.addIfd()
            .add(256, Type::Short, {1})
            .addRawField(700, 1, 64, 0x7FFFFFF0)           // past the end
            .addRawField(701, 12, 0x10000001u, 8)          // 2^31 bytes and more
            .addRawField(702, 5, 0x20000000u, 8)           // wraps 32 bits
            .entryCountOverride(5);                        // and one entry the file lacks
        TempFile file(b.build());
        for (uint16_t tag : {700, 701, 702}) {
            // The smallest of the three claims is 64 bytes, so the failure must be found before
            // more than these 16 are written.
            uint8_t buffer[16];
            // Type and count pointers may be null: the call still gets as far as the value and
            // reports the read failure.
            TagRequest request = tagRequest(file.c_str(), tag, 1, nullptr, nullptr, buffer);
            EXPECT_EQ(fltGetTag(&request), FLT_ERR_READ) << tag;
        }
        // No entry has this tag, so the search goes on to the fifth entry that the count promises.
        // Running out of file there is a read failure, not an absent tag.
        EXPECT_EQ(readTagValue(file.path(), 999).status, FLT_ERR_READ);
    }
}

}  // namespace
}  // namespace testkit
