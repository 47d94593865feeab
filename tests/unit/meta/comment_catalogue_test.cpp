// The comment catalogue: the boundaries of the id ranges and the records
// at both ends of each table.
#include <gtest/gtest.h>

#include "meta/comment_catalogue.h"
#include "tiff/tiff_codes.h"

namespace {

// Checks the catalogue's lookups against fixed answers, without opening a file. The first test
// walks ids on either side of the range boundaries and puts the same id to the tag, directory and
// name lookups, which have to agree on whether it is valid. The second fetches single records and
// checks the value kind that is derived from a record.
struct IdCase {
    uint32_t id;
    bool valid;
    uint32_t tag;
    CommentDirectory directory;
};

TEST(CommentCatalogue, IdRangesAndTags) {
    const IdCase cases[] = {
        {0, true, 315, CommentDirectory::PageIfd},       {9, true, 305, CommentDirectory::PageIfd},
        {10, false, 0, CommentDirectory::None},          {20, false, 0, CommentDirectory::None},
        {21, true, 36864, CommentDirectory::Exif},       {40, true, 37522, CommentDirectory::Exif},
        {41, true, 0, CommentDirectory::Gps},            {67, true, 26, CommentDirectory::Gps},
        {68, false, 0, CommentDirectory::None},          {157, false, 0, CommentDirectory::None},
        {158, true, 40960, CommentDirectory::Exif},      {174, true, 41730, CommentDirectory::Exif},
        {175, false, 0, CommentDirectory::None},         {0xFFFFFFFFu, false, 0, CommentDirectory::None},
    };
    for (const IdCase& c : cases) {
        // No expected tag equals this starting value, so a commentTag that returned true without
        // storing a tag would fail the comparison below.
        uint32_t tag = 12345;
        EXPECT_EQ(commentTag(c.id, tag), c.valid) << c.id;
        if (c.valid) {
            EXPECT_EQ(tag, c.tag) << c.id;
        }
        EXPECT_EQ(commentDirectory(c.id), c.directory) << c.id;
        EXPECT_EQ(commentName(c.id) != nullptr, c.valid) << c.id;
    }
}

TEST(CommentCatalogue, RecordsAndKinds) {
    const CommentRecord* shutter = commentRecord(CMT_EXIF_SHUTTER_SPEED);
    ASSERT_NE(shutter, nullptr);
    EXPECT_EQ(shutter->type, tiff::kSRational);
    EXPECT_EQ(commentKind(*shutter), CommentKind::Rationals);
    EXPECT_EQ(commentKind(*commentRecord(CMT_EXIF_METERING_MODE)), CommentKind::OneShort);
    EXPECT_EQ(commentKind(*commentRecord(CMT_EXIF_ISO_SPEED_RATINGS)), CommentKind::ShortArray);
    EXPECT_EQ(commentKind(*commentRecord(CMT_EXIF_SUBJECT_LOCATION)), CommentKind::ShortArray);
    EXPECT_EQ(commentKind(*commentRecord(CMT_GPS_VERSION_ID)), CommentKind::Bytes);
    // Degrees, minutes and seconds as three rationals of 8 bytes: 3 * 8 = 24.
    EXPECT_EQ(commentRecord(CMT_GPS_LATITUDE)->byteSize, 24u);
    EXPECT_EQ(commentRecord(CMT_EXIF_MAKER_NOTE)->count, kAnyCount);
    // A valid id may still have no record: this one names a page tag, so a caller has to test the
    // pointer before using it.
    EXPECT_EQ(commentRecord(CMT_ARTIST), nullptr);
    EXPECT_STREQ(commentName(CMT_EXIF_EXPOSURE_TIME), "exif_exposure_time");
    EXPECT_STREQ(commentName(CMT_GPS_LATITUDE), "gps_latitude");
}

}  // namespace
