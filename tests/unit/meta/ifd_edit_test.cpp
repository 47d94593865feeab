// Editing a page's IFD in place through fltSetTag and fltSetComment: where
// each value and the IFD end up, what the file keeps, and the requests
// refused before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/comment_catalogue.h"
#include "qxtif/entry_points.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/leak_checked_test.h"
#include "support/meta_calls.h"
#include "support/tiff_builder.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

// Edits temporary TIFF files through fltSetTag and fltSetComment, then compares the bytes before
// and after and dumps the IFDs again. A value goes into its entry if it fits in 4 bytes, over the
// old value if that is long enough and lies in a usable place, and otherwise to the end of the
// file. Replacing tags leaves the IFD where it is, while a new tag moves it to the end and changes
// the one link that refers to it. Refused requests have to leave the file byte for byte as it was.
class IfdEdit : public LeakCheckedTest {};

// Two pages; the second has a 3-byte Artist in its entry and a 100-byte
// ImageDescription.
std::vector<uint8_t> twoPages(ByteOrder order) {
    TiffBuilder b(order);
    // The relinking test computes the place of this page's next-IFD link from its two entries, so
    // adding an entry here means changing that test too.
    b.addIfd().add(256, Type::Short, {1}).add(257, Type::Short, {1});
    b.addIfd()
        .add(256, Type::Short, {2})
        .addAscii(270, std::string(99, 'd'))
        .addAscii(315, "ab")
        .add(320, Type::Short, {1, 2, 3, 4});
    return b.build();
}

// Bytes that differ between two files of which `after` may be longer.
std::vector<uint32_t> changedOffsets(const std::vector<uint8_t>& before,
                                     const std::vector<uint8_t>& after) {
    // Only the length common to both files is compared, so appended bytes are not reported; tests
    // that need the length unchanged check it separately.
    std::vector<uint32_t> changed;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i]) changed.push_back(uint32_t(i));
    return changed;
}

TEST_F(IfdEdit, ALongerValueIsAppendedAtAnEvenOffsetAndTheIfdKeepsItsPlace) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        TempFile file(twoPages(order));
        const std::vector<uint8_t> before = file.read();
        const DumpedFile old = dumpFile(before);
        ASSERT_EQ(setTags(file.path(), 2, {asciiToSet(315, std::string(19, 'x'))}), FLT_OK);
        const std::vector<uint8_t> after = file.read();
        const DumpedFile now = dumpFile(after);
        ASSERT_EQ(now.ifds.size(), 2u);
        EXPECT_EQ(now.ifds[1].offset, old.ifds[1].offset);
        const DumpedEntry* artist = now.ifds[1].find(315);
        ASSERT_NE(artist, nullptr);
        EXPECT_EQ(artist->count, 20u);
        EXPECT_GE(artist->valuesAt, before.size());
        // TIFF wants values to begin on a word boundary, so an append to a file of odd length
        // needs a pad byte first.
        EXPECT_EQ(artist->valuesAt % 2, 0u);
        EXPECT_EQ(std::string(artist->bytes.begin(), artist->bytes.end()),
                  std::string(19, 'x') + '\0');
        // Only the Artist entry changed among the old bytes.
        for (uint32_t at : changedOffsets(before, after))
            EXPECT_TRUE(at >= artist->fieldAt - 6 && at < artist->fieldAt + 4) << at;
    }
}

TEST_F(IfdEdit, ANewTagMovesTheIfdToTheEndAndRelinksIt) {
    // The first page is reached from the file header and the second from the first page's link, so
    // the two rounds cover both kinds of link.
    for (int page : {1, 2}) {
        TempFile file(twoPages(ByteOrder::Big));
        const std::vector<uint8_t> before = file.read();
        const DumpedFile old = dumpFile(before);
        ASSERT_EQ(setTags(file.path(), page, {tagToSet(700, tiff::kLong, {7, 8, 9})}), FLT_OK);
        const std::vector<uint8_t> after = file.read();
        const DumpedFile now = dumpFile(after);
        ASSERT_EQ(now.ifds.size(), 2u);
        const DumpedIfd& moved = now.ifds[page - 1];
        EXPECT_GE(moved.offset, before.size());
        EXPECT_EQ(moved.offset % 2, 0u);
        // 700 is above all the tags in either page, so in sorted order it comes last.
        EXPECT_EQ(moved.tags(), [&] {
            std::vector<uint16_t> tags = old.ifds[page - 1].tags();
            tags.push_back(700);
            return tags;
        }());
        EXPECT_EQ(moved.find(700)->number(2), 9u);
        // With two pages, 2 - page is the index of the other one: 1 for page 1 and 0 for page 2.
        EXPECT_EQ(now.ifds[2 - page].offset, old.ifds[2 - page].offset);
        // The old bytes stay but for the link that referred to the IFD.
        const uint32_t link = page == 1 ? 4 : old.ifds[0].offset + 2 + 12 * 2;
        const std::vector<uint32_t> changed = changedOffsets(before, after);
        // Without this the loop below would pass on an empty list, even if the link had never been
        // rewritten.
        EXPECT_FALSE(changed.empty());
        for (uint32_t at : changed) EXPECT_TRUE(at >= link && at < link + 4) << at;
    }
}

TEST_F(IfdEdit, AShorterValueOverwritesTheOldOneWhereItLies) {
    TempFile file(twoPages(ByteOrder::Little));
    const std::vector<uint8_t> before = file.read();
    // Copied by value, because find() points into the result of dumpFile, a temporary that is gone
    // after this statement.
    const DumpedEntry old = *dumpFile(before).ifds[1].find(270);
    ASSERT_EQ(setTags(file.path(), 2, {asciiToSet(270, std::string(59, 'n'))}), FLT_OK);
    const std::vector<uint8_t> after = file.read();
    EXPECT_EQ(after.size(), before.size());
    const DumpedEntry now = *dumpFile(after).ifds[1].find(270);
    EXPECT_EQ(now.valuesAt, old.valuesAt);
    EXPECT_EQ(now.count, 60u);
    // The new value is 60 bytes long, so offset 60 is the first byte of the old text that it
    // doesn't reach.
    EXPECT_EQ(after[old.valuesAt + 60], 'd');  // the rest of the old value stays
}

TEST_F(IfdEdit, AnOldPlaceOutsideTheFileOrInsideTheIfdIsNotReused) {
    TiffBuilder b;
    IfdBuilder& page = b.addIfd();
    page.add(256, Type::Short, {1}).placeAt(200);
    // Values "at" the IFD itself and past the end of the file.
    page.addRawField(270, 2, 40, 200).addRawField(305, 2, 40, 100000);
    // The IFD ends at 200 + 2 + 36 + 4 = 242 and the first old value at 240, so that value is
    // refused for overlapping the IFD and not for running past the end of the file.
    b.minimumSize(300);
    TempFile file(b.build());
    const uint32_t size = uint32_t(file.read().size());
    ASSERT_EQ(setTags(file.path(), 1,
                      {asciiToSet(270, std::string(9, 'a')), asciiToSet(305, std::string(9, 'b'))}),
              FLT_OK);
    const DumpedIfd now = dumpFile(file.read()).ifds[0];
    EXPECT_GE(now.find(270)->valuesAt, size);
    EXPECT_GE(now.find(305)->valuesAt, size);
    EXPECT_EQ(now.offset, 200u);
}

TEST_F(IfdEdit, ATagNamedTwiceKeepsItsLastValueAndEveryTypeReadsBack) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        TempFile file(twoPages(order));
        // The two values differ in type, count and size, so anything left over from the first
        // would show when the tag is read back.
        std::vector<TagToSet> tags = {tagToSet(700, tiff::kByte, {1, 2, 3, 4, 5}),
                                      tagToSet(700, tiff::kShort, {9})};
        for (uint16_t type = 1; type <= 12; ++type) {
            if (type == tiff::kAscii) continue;
            const bool rational = type == tiff::kRational || type == tiff::kSRational;
            // One value and three values put most types both inside the 4-byte field and outside
            // it.
            for (uint32_t n : {1u, 3u}) {
                std::vector<double> numbers;
                for (uint32_t i = 0; i < n * (rational ? 2 : 1); ++i) numbers.push_back(i + 2);
                // Types stay below 16, so 16 * n + type gives no number twice: 40017 to 40028 for
                // n = 1 and 40049 to 40060 for n = 3.
                tags.push_back(tagToSet(uint16_t(40000 + 16 * n + type), type, numbers));
            }
        }
        ASSERT_EQ(setTags(file.path(), 5, tags), FLT_OK);  // beyond the last page: page 2
        const TagValue twice = readTagValue(file.path(), 700, 2);
        EXPECT_EQ(twice.type, tiff::kShort);
        EXPECT_EQ(twice.bytes, hostValues(tiff::kShort, {9}));
        // Starts behind the two values for tag 700, of which only the second survives.
        for (size_t i = 2; i < tags.size(); ++i) {
            const TagValue back = readTagValue(file.path(), tags[i].tag, 2);
            EXPECT_EQ(back.type, tags[i].type) << tags[i].tag;
            EXPECT_EQ(back.count, tags[i].count) << tags[i].tag;
            EXPECT_EQ(back.bytes, tags[i].values) << tags[i].tag;
        }
        EXPECT_EQ(readTagValue(file.path(), 256, 2).bytes, hostValues(tiff::kShort, {2}));
        // The edit went to page 2 alone; page 1 must not have gained the tag.
        EXPECT_EQ(readTagValue(file.path(), 700, 1).status, 0);
    }
}

TEST_F(IfdEdit, InlineValuesOfABigEndianFileAreStoredInItsOrder) {
    TempFile file(twoPages(ByteOrder::Big));
    ASSERT_EQ(setTags(file.path(), 1,
                      {tagToSet(290, tiff::kShort, {5}), asciiToSet(315, "abc"),
                       tagToSet(291, tiff::kLong, {0x01020304})}),
              FLT_OK);
    const std::vector<uint8_t> bytes = file.read();
    const DumpedIfd page = dumpFile(bytes).ifds[0];
    EXPECT_EQ(page.find(290)->bytes, (std::vector<uint8_t>{0, 5}));
    // The raw field is checked as well as the decoded value: a SHORT sits in the first two bytes
    // and the unused two are zero. Storing 5 as a 32-bit number would give 0, 0, 0, 5.
    const std::vector<uint8_t> field290(bytes.begin() + page.find(290)->fieldAt,
                                        bytes.begin() + page.find(290)->fieldAt + 4);
    EXPECT_EQ(field290, (std::vector<uint8_t>{0, 5, 0, 0}));
    EXPECT_EQ(page.find(315)->bytes, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
    EXPECT_EQ(page.find(291)->bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(IfdEdit, EditsThatChangeNothingLeaveTheBytesAsTheyWere) {
    TempFile file(twoPages(ByteOrder::Big));
    const std::vector<uint8_t> before = file.read();
    // An empty list is a success, not a parameter error.
    EXPECT_EQ(setTags(file.path(), 2, {}), FLT_OK);
    EXPECT_EQ(file.read(), before);
    EXPECT_EQ(setComments(file.path(), 2, {}), FLT_OK);
    EXPECT_EQ(setComments(file.path(), 2, {{CMT_ARTIST, ""}}), FLT_OK);  // length 0: not written
    EXPECT_EQ(file.read(), before);
}

TEST_F(IfdEdit, CommentsGoToTheirTagsAndTextsWithoutAZeroGetOne) {
    TempFile file(twoPages(ByteOrder::Little));
    // Texts with an embedded zero are built with an explicit length, since the plain string
    // constructor would stop at the zero. A text that already ends in zero is stored unchanged and
    // doesn't get a second one.
    ASSERT_EQ(setComments(file.path(), 2,
                          {{CMT_ARTIST, std::string("A. Artist\0", 10)},
                           {CMT_COPYRIGHT, "(c)"},
                           {CMT_SOFTWARE, "a program without its zero"},
                           {CMT_MAKE, std::string("ab\0", 3)}}),
              FLT_OK);
    const DumpedIfd page = dumpFile(file.read()).ifds[1];
    const auto text = [&](uint16_t tag) {
        const DumpedEntry* e = page.find(tag);
        return e ? std::string(e->bytes.begin(), e->bytes.end()) : std::string("(none)");
    };
    EXPECT_EQ(text(tiff::kArtist), std::string("A. Artist\0", 10));
    EXPECT_EQ(text(tiff::kCopyright), std::string("(c)\0", 4));
    // 26 characters and the added zero.
    EXPECT_EQ(text(tiff::kSoftware), std::string("a program without its zero\0", 27));
    EXPECT_EQ(text(tiff::kMake), std::string("ab\0", 3));
    EXPECT_EQ(text(tiff::kImageDescription), std::string(99, 'd') + '\0');
    std::vector<uint16_t> tags = page.tags();
    // Some of these tags are new to the page and the comments are not given in tag order, so the
    // entries have to be sorted in as they are added.
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    EXPECT_EQ(readCommentValue(file.path(), CMT_SOFTWARE, 2).bytes.size(), 27u);
}

TEST_F(IfdEdit, RefusalsComeBeforeAnythingIsWritten) {
    TempFile file(twoPages(ByteOrder::Little));
    const std::vector<uint8_t> before = file.read();
    // Three values are claimed but there is no data pointer.
    TagNode noData{700, tiff::kLong, 3, nullptr, nullptr};
    TagWriteRequest request{};
    request.fileName = file.c_str();
    request.tagList = &noData;
    EXPECT_EQ(fltSetTag(&request), FLT_ERR_PARAMETER);
    static const uint8_t bytes[8] = {};
    // 0x10000000 doubles of 8 bytes make 0x80000000, one more than a signed 32-bit size can hold.
    // Only 8 bytes really exist, so the refusal has to come before the data is read.
    TagNode huge{700, tiff::kDouble, 0x10000000, bytes, nullptr};
    request.tagList = &huge;
    EXPECT_EQ(fltSetTag(&request), FLT_ERR_PARAMETER);
    TagNode loop{700, tiff::kByte, 1, bytes, nullptr};
    // A node that follows itself: the walk over the list needs a limit, or the call would never
    // return.
    loop.next = &loop;
    request.tagList = &loop;
    EXPECT_EQ(fltSetTag(&request), FLT_ERR_PARAMETER);
    EXPECT_EQ(fltSetTag(nullptr), FLT_ERR_PARAMETER);
    CommentWriteRequest comments{};
    comments.fileName = file.c_str();
    // Only the file name is set, so the request carries no comments to write.
    EXPECT_EQ(fltSetComment(&comments), FLT_ERR_PARAMETER);
    EXPECT_EQ(file.read(), before);

    EXPECT_EQ(setTags(file.path() + ".missing", 1, {}), FLT_ERR_OPEN);
    TempFile notTiff(std::vector<uint8_t>(64, 'x'));
    EXPECT_EQ(setTags(notTiff.path(), 1, {tagToSet(700, tiff::kByte, {1})}), FLT_ERR_FORMAT);
    EXPECT_EQ(notTiff.read(), std::vector<uint8_t>(64, 'x'));
}

TEST_F(IfdEdit, AnIfdCutByTheEndOfTheFileIsAReadFailure) {
    TiffBuilder b;
    b.addIfd().add(256, Type::Short, {1}).add(257, Type::Short, {1}).add(258, Type::Short, {8});
    std::vector<uint8_t> bytes = b.build();
    // The header holds the first IFD's offset in bytes 4 to 7, little-endian here.
    const uint32_t first = readNumber(bytes, 4, 4, false);
    // All three entries can still be read; only the 4-byte link behind them is gone. A moved IFD
    // has to carry that link along, so the edit fails before it writes.
    bytes.resize(first + 2 + 12 * 3);  // no next-IFD link
    TempFile file(bytes);
    EXPECT_EQ(setTags(file.path(), 1, {tagToSet(700, tiff::kByte, {1})}), FLT_ERR_READ);
    EXPECT_EQ(file.read(), bytes);
}

TEST_F(IfdEdit, MoreEntriesThanAnIfdCanCountAreRefused) {
    TiffBuilder b;
    IfdBuilder& page = b.addIfd();
    for (uint32_t tag = 1; tag <= 65530; ++tag) page.add(uint16_t(tag), Type::Byte, {1});
    TempFile file(b.build());
    const std::vector<uint8_t> before = file.read();
    std::vector<TagToSet> tags;
    // The counter is 32 bits wide because a 16-bit one could never exceed 65535 and the loop would
    // not end.
    for (uint32_t tag = 65531; tag <= 65535; ++tag) tags.push_back(tagToSet(uint16_t(tag), tiff::kByte, {2}));
    EXPECT_EQ(setTags(file.path(), 1, tags), FLT_OK);  // 65535 entries fit
    EXPECT_EQ(dumpFile(file.read()).ifds.at(0).entries.size(), 65535u);
    const std::vector<uint8_t> full = file.read();
    // A tag 0 would be the 65536th entry.
    EXPECT_EQ(setTags(file.path(), 1, {tagToSet(0, tiff::kByte, {3})}), FLT_ERR_PARAMETER);
    // The count in an IFD has 16 bits, so 65536 entries would wrap to 0; the refusal has to leave
    // the full file untouched.
    EXPECT_EQ(file.read(), full);
    (void)before;
}

}  // namespace
}  // namespace testkit
