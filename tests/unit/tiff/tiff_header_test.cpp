/*
 * Builds TIFF files good and bad, opens each through OpenedTiff, whose constructor reads the
 * header, and checks the status and stream fields that this leaves behind. Good headers come from
 * TiffBuilder and one hand-written variant, bad ones from raw bytes.
 */
#include <gtest/gtest.h>

#include "tiff_file.h"

namespace testkit {
namespace {

// Pads with zeros to 32 bytes, so that a case is judged by its fields and not by its length. An
// IFD offset of 0xFFF0 (65520) then lies far past the end.
std::vector<uint8_t> header(std::vector<uint8_t> bytes) {
    bytes.resize(32, 0);
    return bytes;
}

TEST(TiffHeader, AcceptsBothOrdersAndBothVersions) {
    struct Case {
        ByteOrder order;
        uint16_t version;
    } cases[] = {{ByteOrder::Little, 42}, {ByteOrder::Big, 42}, {ByteOrder::Little, 12622},
                 {ByteOrder::Big, 12622}};
    for (const Case& c : cases) {
        TiffBuilder b(c.order);
        b.version(c.version);
        b.addIfd().add(256, Type::Short, {8});
        OpenedTiff tiff(b);
        ASSERT_EQ(tiff.headerStatus, FLT_OK) << c.version;
        EXPECT_EQ(tiff.stream.byteOrder, c.order == ByteOrder::Big ? 'M' : 'I');
        EXPECT_EQ(tiff.stream.version, c.version);
        EXPECT_EQ(tiff.stream.entryCount, 1);
        EXPECT_EQ(tiff.stream.linkPos, 4u);
        // Seeking by 0 reports the position: reading the header ends just after the two-byte entry
        // count, at the first entry.
        EXPECT_EQ(hostSeek(tiff.stream.handle, 0, HOST_SEEK_CUR), int32_t(tiff.stream.ifdOffset + 2));
    }
    // "MM" with the version bytes 0x31 0x4E.
    OpenedTiff variant(header({'M', 'M', 0x31, 0x4E, 0, 0, 0, 8, 0, 0}));
    // The padded entry count is 0, and the header is still accepted.
    EXPECT_EQ(variant.headerStatus, FLT_OK);
    EXPECT_EQ(variant.stream.version, 12622);
}

TEST(TiffHeader, RefusesWhatIsNotAHeader) {
    const std::vector<uint8_t> cases[] = {
        {},                                              // empty file
        {'I', 'I', 42, 0, 8, 0},                         // shorter than a header
        header({'I', 'M', 42, 0, 8, 0, 0, 0}),           // mixed order mark
        header({'I', 'I', 43, 0, 8, 0, 0, 0}),           // another version
        header({'M', 'M', 42, 0, 0, 0, 0, 8}),           // version in the wrong order
        header({'I', 'I', 42, 0, 0xF0, 0xFF, 0, 0}),     // first IFD beyond the file
        {'I', 'I', 42, 0, 8, 0, 0, 0, 1},                // entry count cut short
    };
    for (const auto& bytes : cases) {
        OpenedTiff tiff(bytes);
        EXPECT_EQ(tiff.headerStatus, FLT_ERR_FORMAT) << bytes.size();
    }
}

}  // namespace
}  // namespace testkit
