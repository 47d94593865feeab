// Merging new tags into an IFD in memory: order, replacement, and where
// each value goes.
#include <gtest/gtest.h>

#include <vector>

#include "meta/entry_merge.h"

namespace {

struct Merged {
    Status status;
    std::vector<IfdEntry> entries;
    std::vector<EditItem> items;
};

EditItem item(uint16_t tag, uint16_t type, uint32_t count) {
    static const uint8_t data[256] = {};
    EditItem e;
    e.node = TagNode{tag, type, count, data, nullptr};
    return e;
}

// An IFD of 10 entries at offset 1000 in a file of 5000 bytes.
constexpr OverwritableArea kArea{5000, 1000, 2 + 12 * 10 + 4};

Merged merge(std::vector<IfdEntry> old, std::vector<EditItem> items) {
    const uint32_t capacity = uint32_t(old.size() + items.size());
    std::vector<IfdEntry> entries(capacity);
    std::copy(old.begin(), old.end(), entries.begin());
    std::vector<uint64_t> touched(mergeScratchWords(capacity));
    uint32_t count = uint32_t(old.size());
    Merged m;
    m.status = mergeItems(entries.data(), count, capacity, items.data(), uint32_t(items.size()),
                          kArea, touched.data());
    entries.resize(count);
    m.entries = entries;
    m.items = items;
    return m;
}

std::vector<uint16_t> tagsOf(const std::vector<IfdEntry>& entries) {
    std::vector<uint16_t> tags;
    for (const IfdEntry& e : entries) tags.push_back(e.tag);
    return tags;
}

const std::vector<IfdEntry> kOld = {
    {256, 3, 1, 640},
    {270, 2, 100, 3000},  // 100 bytes at 3000
    {305, 2, 12, 990},    // runs into the IFD at 1000
    {315, 2, 3, 0x00626100},  // "ab" in the entry
    {320, 3, 768, 4900},  // runs past the end of the file
};

TEST(EntryMerge, NewTagsGoInOrderAndReplacedTagsStayWhereTheyAre) {
    Merged m = merge(kOld, {item(700, 1, 10), item(1, 3, 1), item(315, 2, 20), item(290, 4, 1)});
    ASSERT_EQ(m.status, FLT_OK);
    EXPECT_EQ(tagsOf(m.entries), (std::vector<uint16_t>{1, 256, 270, 290, 305, 315, 320, 700}));
    EXPECT_EQ(m.items[0].slot, 7u);
    EXPECT_EQ(m.items[0].place, kAppend);
    EXPECT_EQ(m.items[1].slot, 0u);
    EXPECT_EQ(m.items[1].place, kInline);
    EXPECT_EQ(m.items[2].slot, 5u);
    EXPECT_EQ(m.items[2].place, kAppend);  // 3 bytes in the entry, now 20
    EXPECT_EQ(m.items[3].slot, 3u);
    // The entries filled hold the new tag, type and count; the others are kept.
    EXPECT_EQ(m.entries[5].type, 2);
    EXPECT_EQ(m.entries[5].count, 20u);
    EXPECT_EQ(m.entries[5].value, 0u);
    EXPECT_EQ(m.entries[2].value, 3000u);
}

TEST(EntryMerge, AValueNoLongerThanTheOldOneGoesOverItWhereThatIsAllowed) {
    struct Case {
        uint16_t tag;
        uint32_t count;
        uint32_t place;
    } cases[] = {
        {270, 60, 3000},     // 60 bytes over the first 60 of 100
        {270, 100, 3000},
        {270, 101, kAppend},
        {270, 4, kInline},
        {305, 6, kAppend},   // the old value overlaps the IFD
        {320, 10, kAppend},  // the old value runs past the end of the file
    };
    for (const Case& c : cases) {
        Merged m = merge(kOld, {item(c.tag, 2, c.count)});
        ASSERT_EQ(m.status, FLT_OK);
        EXPECT_EQ(m.items[0].place, c.place) << c.tag << " " << c.count;
        EXPECT_EQ(m.entries.size(), kOld.size());
    }
}

TEST(EntryMerge, ATagNamedTwiceKeepsTheLaterValue) {
    Merged m = merge(kOld, {item(270, 2, 50), item(270, 2, 40), item(800, 2, 9), item(800, 2, 30)});
    ASSERT_EQ(m.status, FLT_OK);
    EXPECT_EQ(m.entries.size(), kOld.size() + 1);
    EXPECT_EQ(m.items[0].slot, kNoSlot);
    EXPECT_EQ(m.items[1].slot, 1u);
    EXPECT_EQ(m.items[1].place, 3000u);  // over the first value's place, the old one
    EXPECT_EQ(m.items[2].slot, kNoSlot);
    EXPECT_EQ(m.items[3].slot, 5u);
    EXPECT_EQ(m.items[3].place, kAppend);
    EXPECT_EQ(m.entries[5].count, 30u);
}

TEST(EntryMerge, InsertionsCarryWhatWasReplacedAcrossWords) {
    std::vector<IfdEntry> old;
    for (uint16_t i = 1; i <= 130; ++i) old.push_back({uint16_t(10 * i), 3, 1, 0});
    Merged m = merge(old, {item(1300, 3, 1), item(5, 3, 1), item(6, 3, 1), item(1300, 4, 1)});
    ASSERT_EQ(m.status, FLT_OK);
    EXPECT_EQ(m.entries.size(), 132u);
    EXPECT_EQ(m.items[0].slot, kNoSlot);  // the second 1300 found the first one's entry
    EXPECT_EQ(m.items[1].slot, 0u);
    EXPECT_EQ(m.items[2].slot, 1u);
    EXPECT_EQ(m.items[3].slot, 131u);
    EXPECT_EQ(m.entries[131].type, 4);
    EXPECT_EQ(m.entries[64].tag, 630);  // an untouched entry, moved by two
}

TEST(EntryMerge, UnsortedIfdsTakeTheFirstEntryNotBelowTheTag) {
    Merged m = merge({{300, 3, 1, 1}, {100, 3, 1, 2}, {400, 3, 1, 3}}, {item(200, 3, 1), item(100, 3, 1)});
    ASSERT_EQ(m.status, FLT_OK);
    EXPECT_EQ(tagsOf(m.entries), (std::vector<uint16_t>{100, 200, 300, 100, 400}));
    EXPECT_EQ(m.items[1].slot, 0u);
}

TEST(EntryMerge, NoItemsChangeNothingAndTooManyEntriesAreRefused) {
    Merged none = merge(kOld, {});
    EXPECT_EQ(none.status, FLT_OK);
    EXPECT_EQ(tagsOf(none.entries), tagsOf(kOld));

    std::vector<IfdEntry> full(0xFFFF);
    for (uint32_t i = 0; i < full.size(); ++i) full[i] = {uint16_t(i), 3, 1, 0};
    EXPECT_EQ(merge(full, {item(100, 3, 1)}).status, FLT_OK);  // replaced: still 65535
    EXPECT_EQ(merge(full, {item(0xFFFF, 3, 1)}).status, FLT_ERR_PARAMETER);
}

}  // namespace
