// The module's peak allocation while it reads or edits metadata stays under
// 64 KB plus the page's IFD and the values asked for, whatever the size of
// the file.
#include <gtest/gtest.h>

#include "kernel/kernel_diagnostics.h"
#include "meta/comment_catalogue.h"
#include "qxtif/entry_points.h"
#include "support/host_rig.h"
#include "support/meta_calls.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

constexpr uint64_t kAllowance = 64 * 1024;
// The number of the peak recorded, across every call.
int gMeasured = 0;

// Bytes the module had live at its peak during the call, above what was
// live before it.
template <typename Call>
uint64_t peakOf(Call call) {
    kernelResetCounters();
    KernelCounters before;
    kernelGetCounters(&before);
    call();
    KernelCounters after;
    kernelGetCounters(&after);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    ::testing::Test::RecordProperty("peak" + std::to_string(++gMeasured),
                                    std::to_string(after.peakBytes - before.liveBytes));
    return after.peakBytes - before.liveBytes;
}

// 3000 pages; the last has an IFD of 5000 entries, a long text and an Exif
// directory with a large MakerNote.
std::vector<uint8_t> largeFile() {
    TiffBuilder b(ByteOrder::Big);
    for (int i = 0; i < 2999; ++i) b.addIfd().add(256, Type::Short, {i});
    IfdBuilder& last = b.addIfd();
    IfdBuilder& exif = b.addDetachedIfd();
    for (uint32_t tag = 1000; tag < 6000; ++tag) last.add(uint16_t(tag), Type::Long, {tag, tag});
    last.addAscii(315, std::string(100000, 'a')).add(34665, Type::Long, {exif.offsetValue()});
    exif.addBytes(37500, 7, 200000, std::vector<uint8_t>(200000, 0x5A));
    return b.build();
}

TEST(MetaMemory, ReadingStaysWithinItsAllowance) {
    TempFile file(largeFile());
    const uint64_t ifdBytes = 6 + 12 * 5002;
    EXPECT_LE(peakOf([&] { EXPECT_EQ(readCommentValue(file.path(), CMT_ARTIST, 3000).status, 100001); }),
              kAllowance + ifdBytes + 100001);
    EXPECT_LE(peakOf([&] {
                  EXPECT_EQ(readCommentValue(file.path(), CMT_EXIF_MAKER_NOTE, 3000).status, 200000);
              }),
              kAllowance + ifdBytes + 200000);
    EXPECT_LE(peakOf([&] { EXPECT_EQ(readTagValue(file.path(), 5999, 3000).count, 2u); }),
              kAllowance + ifdBytes + 8);
}

TEST(MetaMemory, EditingStaysWithinItsAllowance) {
    TempFile file(largeFile());
    const uint64_t ifdBytes = 6 + 12 * 5002;
    // A longer Artist (appended), a new tag of 50000 bytes (the IFD moves)
    // and an array written over the old one.
    const std::string artist(200000, 'b');
    const std::vector<TagToSet> tags = {asciiToSet(315, artist),
                                        tagToSet(7000, 1, std::vector<double>(50000, 7)),
                                        tagToSet(1500, 4, {1, 2})};
    const uint64_t values = 200001 + 50000 + 8;
    EXPECT_LE(peakOf([&] { EXPECT_EQ(setTags(file.path(), 3000, tags), FLT_OK); }),
              kAllowance + ifdBytes + 12 * tags.size() + values);
    EXPECT_LE(peakOf([&] { EXPECT_EQ(setComments(file.path(), 3000, {{CMT_ARTIST, "x"}}), FLT_OK); }),
              kAllowance + ifdBytes + 12);
    EXPECT_EQ(readTagValue(file.path(), 7000, 3000).count, 50000u);
    EXPECT_LE(peakOf([&] { EXPECT_EQ(deletePage(file.path(), 1), FLT_OK); }), kAllowance);
    EXPECT_LE(peakOf([&] { EXPECT_EQ(deletePage(file.path(), kLastPage), FLT_OK); }), kAllowance);
}

}  // namespace
}  // namespace testkit
