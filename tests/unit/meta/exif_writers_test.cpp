// The Exif and GPS directories written from a comment store: which values
// qualify, where each value lies, and the fixed entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/file_writer.h"
#include "host/host_kernel.h"
#include "meta/comment_catalogue.h"
#include "meta/exif_ifd_writer.h"
#include "meta/gps_ifd_writer.h"
#include "support/comment_values.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"

namespace testkit {
namespace {

// Runs writeExifIfd and writeGpsIfd on comment stores filled by hand and parses the bytes they
// produce. The write helper puts the directory behind a 10-byte filler, so offsets that ignored
// the start position would be wrong, and returns the status, end position, raw bytes and dumped
// entries together. Values that don't fit in their entries follow the directory, and the tests
// compute those places from the entry count.
constexpr uint32_t kStart = 10;  // where the directory is written

struct Written {
    Status status;
    uint32_t end;
    std::vector<uint8_t> bytes;
    DumpedIfd ifd;
};

Written write(const CommentValues& store, bool gps, bool bigEndian = false) {
    TempFile file(std::vector<uint8_t>(kStart, 0xEE));
    const int32_t handle = hostOpen(file.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_WRITE);
    FileWriter out(handle, bigEndian, kStart);
    Written w;
    w.status = gps ? writeGpsIfd(out, store.store()) : writeExifIfd(out, store.store());
    w.end = out.position();
    // The position is taken before the handle is closed, and the file is read back only
    // afterwards.
    hostClose(handle);
    w.bytes = file.read();
    // Also runs when the writer wrote nothing; kStart is then the end of the file, so the dump has
    // to cope with a directory that isn't there.
    w.ifd = dumpIfdAt(w.bytes, kStart, bigEndian);
    return w;
}

TEST(ExifWriters, AnEmptyStoreGivesTheThreeFixedEntries) {
    const Written w = write(CommentValues(), false);
    ASSERT_EQ(w.status, FLT_OK);
    EXPECT_EQ(w.ifd.tags(), (std::vector<uint16_t>{36864, 40960, 40961}));
    EXPECT_EQ(w.ifd.find(36864)->bytes, (std::vector<uint8_t>{'0', '2', '0', '0'}));
    EXPECT_EQ(w.ifd.find(40960)->bytes, (std::vector<uint8_t>{'0', '1', '0', '0'}));
    EXPECT_EQ(w.ifd.find(40961)->number(), 1u);
    EXPECT_EQ(w.ifd.next, 0u);
    // A 2-byte count, three 12-byte entries and a 4-byte link: the fixed values all fit in their
    // entries, so nothing follows.
    EXPECT_EQ(w.end, kStart + 2 + 36 + 4);
}

TEST(ExifWriters, ValuesQualifyByTheirLengthAndLieBehindTheDirectory) {
    std::vector<uint8_t> date(20, '1');
    CommentValues store;
    // The 20-byte date qualifies; the 19-byte one and the one-byte sub-second text are left out
    // without an error.
    store.bytes(CMT_EXIF_DATETIME_ORIGINAL, date)
        .bytes(CMT_EXIF_DATETIME_DIGITIZED, std::vector<uint8_t>(19, '2'))
        .bytes(CMT_EXIF_SUBSEC_TIME, {'7'})
        .bytes(CMT_EXIF_USER_COMMENT, {1, 2, 3, 4, 5, 6, 7, 8, 9})
        .bytes(CMT_EXIF_MAKER_NOTE, {1, 2, 3})
        .shorts(CMT_EXIF_ISO_SPEED_RATINGS, {100, 200, 300})
        .rationals(CMT_EXIF_FOCAL_PLANE_XRES, {300, 1})
        .shorts(CMT_EXIF_COLOR_SPACE, {2});
    const Written w = write(store, false);
    ASSERT_EQ(w.status, FLT_OK);
    EXPECT_EQ(w.ifd.tags(), (std::vector<uint16_t>{34855, 36864, 36867, 37500, 37510, 37520, 40960,
                                                   40961, 41486, 41488}));
    // Ten entries put the data at 10 + 2 + 120 + 4 = 136. The ISO values take 6 bytes, the date
    // 20, the user comment 9 and a pad byte, and the resolution 8, which gives the offsets 0, 6,
    // 26 and 36 and the end at 44.
    const uint32_t data = kStart + 2 + 12 * 10 + 4;
    EXPECT_EQ(w.ifd.find(34855)->count, 3u);
    EXPECT_EQ(w.ifd.find(34855)->field, data);
    EXPECT_EQ(w.ifd.find(34855)->number(2), 300u);
    EXPECT_EQ(w.ifd.find(36867)->field, data + 6);
    EXPECT_EQ(w.ifd.find(36867)->bytes, date);
    EXPECT_EQ(w.ifd.find(37500)->bytes, (std::vector<uint8_t>{1, 2, 3}));  // in the entry
    EXPECT_EQ(w.ifd.find(37510)->field, data + 26);
    EXPECT_EQ(w.ifd.find(41486)->field, data + 36);  // the user comment took 10 bytes
    // The store holds no unit: the writer adds this entry along with the resolution.
    EXPECT_EQ(w.ifd.find(41488)->number(), 2u);
    // The colour space is a fixed entry, so the 2 in the store is not written.
    EXPECT_EQ(w.ifd.find(40961)->number(), 1u);
    EXPECT_EQ(w.end, data + 44);
}

TEST(ExifWriters, BigEndianRationals) {
    CommentValues store;
    store.rationals(CMT_EXIF_EXPOSURE_TIME, {1, 250});
    const Written w = write(store, false, true);
    ASSERT_EQ(w.status, FLT_OK);
    const DumpedEntry* e = w.ifd.find(33434);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->bytes, (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 250}));
}

TEST(ExifWriters, GpsEntriesInIdOrder) {
    const std::vector<uint32_t> numbers = {48, 1, 51, 1, 2400, 100};
    std::vector<uint8_t> latitude(24);
    std::memcpy(latitude.data(), numbers.data(), 24);
    CommentValues store;
    // The latitude is stored before its reference, but the entries come out in tag order. The
    // two-byte GPS_DOP is no whole rational and is dropped.
    store.rationals(CMT_GPS_LATITUDE, numbers).ascii(CMT_GPS_LATITUDE_REF, "N").bytes(CMT_GPS_DOP, {1, 2});
    const Written w = write(store, true);
    ASSERT_EQ(w.status, FLT_OK);
    EXPECT_EQ(w.ifd.tags(), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(w.ifd.find(1)->bytes, (std::vector<uint8_t>{'N', 0}));
    EXPECT_EQ(w.ifd.find(2)->count, 3u);
    // The reference fits in its entry, so the latitude is the first value behind the two entries,
    // at 10 + 2 + 24 + 4 = 40.
    EXPECT_EQ(w.ifd.find(2)->field, kStart + 2 + 24 + 4);
    EXPECT_EQ(w.ifd.find(2)->bytes, latitude);
    EXPECT_EQ(gpsEntryCount(store.store()), 2u);
}

TEST(ExifWriters, NoQualifyingGpsValueWritesNothing) {
    CommentValues store;
    // 16 bytes are two rationals; a latitude needs three, 24 bytes.
    store.bytes(CMT_GPS_LATITUDE, std::vector<uint8_t>(16, 1));
    const Written w = write(store, true);
    // A status of its own tells the caller that no directory exists, so that no pointer to one
    // should be written.
    EXPECT_EQ(w.status, FLT_NOT_RECOGNISED);
    EXPECT_EQ(w.end, kStart);
    EXPECT_EQ(w.bytes.size(), kStart);
    EXPECT_EQ(gpsEntryCount(nullptr), 0u);
}

}  // namespace
}  // namespace testkit
