// Deleting a page through fltDeletePage: the chain that remains, the
// PageNumber entries renumbered (or left alone), and the requests refused
// with the file left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qxtif/entry_points.h"
#include "qxtif/records.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/leak_checked_test.h"
#include "support/meta_calls.h"
#include "support/tiff_builder.h"

namespace testkit {
namespace {

// Builds small multi-page TIFFs in memory, deletes one page through the entry point and reads the
// file back, so the checks rest on the stored bytes. pages() and chainOf() work as a pair: the
// width written into a page names it even after its position has changed, and the index/total text
// shows what renumbering did to it. Successful deletions are judged by the chain that remains,
// refused ones by comparing the whole file before and after.
class PageDeletion : public LeakCheckedTest {};

// Pages whose ImageWidth is their number; each with PageNumber (index,
// total) unless `numbers` says otherwise.
std::vector<uint8_t> pages(ByteOrder order, int n, bool numbers = true) {
    TiffBuilder b(order);
    for (int i = 0; i < n; ++i) {
        IfdBuilder& page = b.addIfd();
        page.add(256, Type::Short, {i + 1});
        // The PageNumber index counts from zero while the width counts from one, so the second of
        // three pages dumps as "2:1/3".
        if (numbers) page.add(297, Type::Short, {i, n});
    }
    return b.build();
}

// Width and PageNumber of each page of the chain: "w:index/total".
std::vector<std::string> chainOf(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> out;
    for (const DumpedIfd& ifd : dumpFile(bytes).ifds) {
        // The width entry is dereferenced unchecked, so a file passed here must have tag 256 on
        // each page of its chain.
        std::string page = std::to_string(ifd.find(256)->number());
        // A page without tag 297 gives its width alone, a single value gives "4:3", and two give
        // "5:3/0".
        if (const DumpedEntry* n = ifd.find(297))
            page += ":" + std::to_string(n->number(0)) + (n->count > 1 ? "/" + std::to_string(n->number(1)) : "");
        out.push_back(page);
    }
    return out;
}

using Chain = std::vector<std::string>;

TEST_F(PageDeletion, TheOtherPagesStayAndAreRenumbered) {
    // Deleting page 2 of 3 leaves widths 1 and 3: the index of the last page drops from 2 to 1 and
    // both totals from 3 to 2, hence "1:0/2" and "3:1/2".
    struct Case {
        uint32_t page;
        Chain expected;
    } cases[] = {
        {1, {"2:0/2", "3:1/2"}},
        {2, {"1:0/2", "3:1/2"}},
        {3, {"1:0/2", "2:1/2"}},
        {kLastPage, {"1:0/2", "2:1/2"}},
    };
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        for (const Case& c : cases) {
            TempFile file(pages(order, 3));
            const std::vector<uint8_t> before = file.read();
            ASSERT_EQ(deletePage(file.path(), c.page), FLT_OK) << c.page;
            const std::vector<uint8_t> after = file.read();
            EXPECT_EQ(chainOf(after), c.expected) << c.page;
            // An unchanged size shows that the chain and the numbers are edited in place: the file
            // neither shrinks nor gets a rewritten IFD appended.
            EXPECT_EQ(after.size(), before.size());
        }
    }
}

TEST_F(PageDeletion, PageNumbersStayWithTheFlagOrWhenTheyAreNotTwoShorts) {
    TempFile file(pages(ByteOrder::Little, 3));
    ASSERT_EQ(deletePage(file.path(), 1, OPT_NO_PAGE_NUMBERS), FLT_OK);
    EXPECT_EQ(chainOf(file.read()), (Chain{"2:1/3", "3:2/3"}));

    TiffBuilder b;
    b.addIfd().add(256, Type::Short, {1}).add(297, Type::Short, {0, 4});
    // Two values, but LONGs: this entry must still read 1/4 afterwards, where renumbering would
    // have made it 0/3.
    b.addIfd().add(256, Type::Short, {2}).add(297, Type::Long, {1, 4});
    b.addIfd().add(256, Type::Short, {3});  // no PageNumber
    b.addIfd().add(256, Type::Short, {4}).add(297, Type::Short, {3});
    // A total of 0 must stay 0 while the index drops from 4 to 3; taking one off it blindly would
    // wrap the SHORT to 65535.
    b.addIfd().add(256, Type::Short, {5}).add(297, Type::Short, {4, 0});
    TempFile mixed(b.build());
    ASSERT_EQ(deletePage(mixed.path(), 1), FLT_OK);
    EXPECT_EQ(chainOf(mixed.read()), (Chain{"2:1/4", "3", "4:3", "5:3/0"}));
}

TEST_F(PageDeletion, RefusedRequestsLeaveTheFileAsItWas) {
    TempFile three(pages(ByteOrder::Big, 3));
    TempFile one(pages(ByteOrder::Little, 1));
    const std::vector<uint8_t> threeBefore = three.read();
    const std::vector<uint8_t> oneBefore = one.read();
    EXPECT_EQ(deletePage(three.path(), 4), FLT_ERR_NO_PAGE);
    EXPECT_EQ(deletePage(three.path(), 0), FLT_ERR_NO_PAGE);
    // This number turns negative when read as a signed 32-bit value, so a signed comparison with
    // the page count would let it through.
    EXPECT_EQ(deletePage(three.path(), 0x80000000u), FLT_ERR_NO_PAGE);
    EXPECT_EQ(deletePage(one.path(), 1), FLT_ERR_ONLY_PAGE);
    EXPECT_EQ(deletePage(one.path(), kLastPage), FLT_ERR_ONLY_PAGE);
    // Page 0 is FLT_ERR_NO_PAGE in the three-page file but FLT_ERR_ONLY_PAGE here, so the
    // single-page answer takes precedence over the range check.
    EXPECT_EQ(deletePage(one.path(), 0), FLT_ERR_ONLY_PAGE);
    EXPECT_EQ(deletePage(three.path() + ".missing", 1), FLT_ERR_OPEN);
    PageRequest unnamed{};
    unnamed.pageNumber = 1;
    EXPECT_EQ(fltDeletePage(&unnamed), FLT_ERR_NO_FILENAME);
    EXPECT_EQ(fltDeletePage(nullptr), FLT_ERR_PARAMETER);
    EXPECT_EQ(three.read(), threeBefore);
    EXPECT_EQ(one.read(), oneBefore);
}

TEST_F(PageDeletion, AChainThatLoopsBackCountsItsPagesOnce) {
    // The third page links back to the first: three pages, and the last
    // one deleted leaves two that end the chain.
    TiffBuilder b;
    IfdBuilder& first = b.addIfd();
    first.add(256, Type::Short, {1}).add(297, Type::Short, {0, 3});
    b.addIfd().add(256, Type::Short, {2}).add(297, Type::Short, {1, 3});
    b.addIfd().add(256, Type::Short, {3}).add(297, Type::Short, {2, 3}).linkTo(first);
    TempFile file(b.build());
    // If the walk followed the link back to the start, page 4 would be the first page again and
    // the request would succeed.
    EXPECT_EQ(deletePage(file.path(), 4), FLT_ERR_NO_PAGE);
    ASSERT_EQ(deletePage(file.path(), kLastPage), FLT_OK);
    const DumpedFile after = dumpFile(file.read());
    EXPECT_EQ(chainOf(file.read()), (Chain{"1:0/2", "2:1/2"}));
    // The deleted page's own link led to the first page. Copying it into page 2 would keep the
    // loop alive, so page 2 has to end the chain with 0.
    EXPECT_EQ(after.ifds.back().next, 0u);
}

TEST_F(PageDeletion, TheDeletedPagesLinkIsWhatTheChainGoesOnWith) {
    // Page 2 lies after page 3 in the file; deleting page 1 points the
    // header at page 2 wherever it is.
    TiffBuilder b;
    b.addIfd().add(256, Type::Short, {1}).placeAt(8);
    b.addIfd().add(256, Type::Short, {2}).placeAt(400);
    b.addIfd().add(256, Type::Short, {3}).placeAt(200);
    TempFile file(b.build());
    ASSERT_EQ(deletePage(file.path(), 1), FLT_OK);
    // The chain runs 8, 400, 200. Choosing the successor by file position instead of by link would
    // give 200 here and lose page 2.
    EXPECT_EQ(dumpFile(file.read()).firstIfd, 400u);
    EXPECT_EQ(chainOf(file.read()), (Chain{"2", "3"}));
}

}  // namespace
}  // namespace testkit
