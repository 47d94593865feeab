// The directory writers' shared tools: which of the caller's tags are
// written, one tag's values in or out of its entry, the stable sort, the
// frame, and the view perspective as an Orientation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/file_writer.h"
#include "host/host_kernel.h"
#include "save/ifd_entries.h"
#include "save/page_kind.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"

namespace testkit {
namespace {

// A file opened for writing through the kernel, closed at the end.
class WritableFile {
public:
    explicit WritableFile(const std::vector<uint8_t>& bytes = {}) : file_(bytes) {
        // With no bytes the file is created empty. With bytes it already holds them, so it is
        // opened read-write and writers add to that content.
        handle = hostOpen(file_.c_str(), bytes.empty() ? HOST_OPEN_CREATE : HOST_OPEN_READ_WRITE,
                          HOST_MODE_WRITE);
    }
    ~WritableFile() { hostClose(handle); }
    std::vector<uint8_t> bytes() const { return file_.read(); }
    int32_t handle;

private:
    // The destructor's body runs before members are destroyed, so the handle is closed before this
    // file object goes away.
    TempFile file_;
};

TEST(IfdEntries, WritableExtraTags) {
    const uint8_t data[4] = {1, 2, 3, 4};
    // The refused rows up to tag 325 are well formed, so the tag alone decides there. The last
    // four reuse the accepted tag 700 and break one field each: type 0, type 13, count 0, null
    // data.
    struct Case {
        uint16_t tag, type;
        uint32_t count;
        const void* data;
        bool written;
    } cases[] = {
        {700, 1, 4, data, true},       {297, 3, 2, data, true},    {65000, 7, 1, data, true},
        {273, 4, 1, data, false},      {255, 3, 1, data, false},   {317, 3, 1, data, false},
        {34665, 4, 1, data, false},    {34853, 4, 1, data, false}, {33432, 2, 4, data, false},
        {530, 3, 2, data, false},      {325, 4, 1, data, false},   {700, 0, 4, data, false},
        {700, 13, 4, data, false},     {700, 1, 0, data, false},   {700, 1, 4, nullptr, false},
    };
    for (const Case& c : cases) {
        const TagNode node{c.tag, c.type, c.count, c.data, nullptr};
        EXPECT_EQ(isWritableExtraTag(node), c.written) << c.tag << " type " << c.type;
    }
}

TEST(IfdEntries, CountingRefusesValuesAndListsTooLargeForAnIfd) {
    const uint8_t data[1] = {};
    uint32_t accepted = 99;
    // Only one byte stands behind this node, so the refusal has to come from type and count,
    // before any value is read.
    TagNode huge{700, 12, 0x10000000, data, nullptr};  // 2 GiB of doubles
    EXPECT_EQ(countExtraTags(&huge, accepted), FLT_ERR_PARAMETER);
    TagNode loop{700, 1, 1, data, nullptr};
    // A list that never ends: the count has to give up at a limit, or this call would not return.
    loop.next = &loop;
    EXPECT_EQ(countExtraTags(&loop, accepted), FLT_ERR_PARAMETER);
    TagNode skipped{273, 4, 1, data, nullptr};
    // The list is kept, then skipped. A tag that is not written is left out of the count without
    // making the call fail.
    TagNode kept{700, 1, 1, data, &skipped};
    ASSERT_EQ(countExtraTags(&kept, accepted), FLT_OK);
    EXPECT_EQ(accepted, 1u);
}

TEST(IfdEntries, ShortValuesStayInTheEntryLeftJustified) {
    WritableFile file;
    FileWriter out(file.handle, false);
    const uint8_t three[3] = {'a', 'b', 'c'};
    const uint16_t one = 0x1234;
    IfdEntry entry;
    TagNode bytes{700, 1, 3, three, nullptr};
    ASSERT_EQ(writeTagEntry(out, entry, bytes, kAtEndOfFile), FLT_OK);
    // The bytes 61 62 63 fill the value from its first byte in memory and the fourth is zero,
    // which a little-endian host reads as 0x00636261.
    EXPECT_EQ(entry.value, 0x00636261u);
    TagNode shortValue{40000, 3, 1, &one, nullptr};
    ASSERT_EQ(writeTagEntry(out, entry, shortValue, kAtEndOfFile), FLT_OK);
    // The entry is reused, so this also shows that the upper bytes are cleared: a leftover 0x63
    // would give 0x00631234.
    EXPECT_EQ(entry.value, 0x1234u);
    EXPECT_TRUE(file.bytes().empty());
}

TEST(IfdEntries, LongValuesGoToEvenPositionsInTheFilesOrder) {
    WritableFile file({1, 2, 3});  // an odd end: one pad byte first
    FileWriter out(file.handle, true);
    const uint16_t shorts[3] = {0x0102, 0x0304, 0x0506};
    IfdEntry entry;
    TagNode node{40000, 3, 3, shorts, nullptr};
    ASSERT_EQ(writeTagEntry(out, entry, node, kAtEndOfFile), FLT_OK);
    // The end at 3 is rounded up to 4, and three shorts of 2 bytes then end at 10. The file gets
    // them high byte first, while the entry holds the offset as a plain number.
    EXPECT_EQ(entry.value, 4u);
    EXPECT_EQ(out.position(), 10u);
    EXPECT_EQ(file.bytes(), (std::vector<uint8_t>{1, 2, 3, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(shorts[0], 0x0102);  // the caller's values are not swapped

    const uint8_t five[5] = {9, 8, 7, 6, 5};
    TagNode odd{700, 1, 5, five, nullptr};
    // An explicit position is used instead of the end of the file: 20 + 5 = 25, padded to 26.
    ASSERT_EQ(writeTagEntry(out, entry, odd, 20), FLT_OK);
    EXPECT_EQ(entry.value, 20u);
    EXPECT_EQ(out.position(), 26u);  // a pad byte after an odd length
}

TEST(IfdEntries, SortingIsByTagAndStable) {
    for (const uint32_t n : {10u, 200u}) {
        std::vector<IfdEntry> entries;
        // Seven tags from 1000 down to 400 repeat, and count records the original index. Entries 0
        // and 7 both have tag 1000, so a stable sort must keep count 0 ahead of count 7.
        for (uint32_t i = 0; i < n; ++i)
            entries.push_back({uint16_t(1000 - (i % 7) * 100), 1, i, 0});
        sortIfdEntries(entries.data(), n);
        for (uint32_t i = 1; i < n; ++i) {
            ASSERT_LE(entries[i - 1].tag, entries[i].tag);
            if (entries[i - 1].tag == entries[i].tag) {
                ASSERT_LT(entries[i - 1].count, entries[i].count);
            }
        }
    }
}

TEST(IfdEntries, OrientationOfEachViewPerspective) {
    // The index is the perspective. Values without an orientation of their own, including the
    // negative one below, give 1.
    const uint16_t expected[10] = {1, 2, 1, 3, 6, 5, 1, 7, 8, 1};
    for (int32_t p = 0; p < 10; ++p) EXPECT_EQ(orientationFromPerspective(p), expected[p]) << p;
    EXPECT_EQ(orientationFromPerspective(-1), 1);
}

TEST(IfdEntries, TheFrameOfANewFileStartsWithItsHeader) {
    WritableFile file;
    FileWriter out(file.handle, false);
    TiffStream stream;
    stream.pageKind = PAGE_NEW_FILE;
    stream.version = 42;
    stream.nextIfdLink = 0x11223344;
    ASSERT_EQ(writeIfdFrame(stream, out, 2), FLT_OK);
    EXPECT_EQ(stream.ifdOffset, 8u);
    EXPECT_EQ(stream.byteOrder, 'I');
    const std::vector<uint8_t> bytes = file.bytes();
    // Header, 16-bit entry count, two entries of 12 bytes and the 4-byte link to the next IFD: 38
    // bytes.
    ASSERT_EQ(bytes.size(), 8u + 2 + 24 + 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10),
              (std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0}));
    // The link follows the entries, at 8 + 2 + 24 = 34.
    EXPECT_EQ(readNumber(bytes, 34, 4, false), 0x11223344u);
}

}  // namespace
}  // namespace testkit
