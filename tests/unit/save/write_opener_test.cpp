// Opening a file for a new page: where the page goes, what becomes of a
// file that cannot be opened or is not TIFF, and the renumbering of the
// other pages' PageNumber entries.
#include <gtest/gtest.h>

#include <vector>

#include "host/file_writer.h"
#include "host/format_codes.h"
#include "host/host_kernel.h"
#include "host/records.h"
#include "kernel/kernel_diagnostics.h"
#include "save/write_opener.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/save_rig.h"
#include "support/tiff_builder.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

// A chain of `pages` IFDs, each with a PageNumber of (number, count).
std::vector<uint8_t> numberedChain(ByteOrder order, std::vector<std::pair<uint16_t, uint16_t>> numbers,
                                   Type type = Type::Short) {
    TiffBuilder b(order);
    for (const auto& [page, count] : numbers) {
        IfdBuilder& ifd = b.addIfd();
        // The entry's type is a parameter so that a test can also build a PageNumber that is not
        // the usual SHORT pair.
        ifd.add(256, Type::Short, {1}).add(297, type, {page, count});
    }
    return b.build();
}

std::vector<uint32_t> pageNumbers(const std::vector<uint8_t>& bytes) {
    std::vector<uint32_t> out;
    for (const DumpedIfd& ifd : dumpFile(bytes).ifds) {
        const DumpedEntry* e = ifd.find(tiff::kPageNumber);
        // Folds the pair into one number that is easy to compare: page 1 of 4 becomes 1004. An IFD
        // without the entry gives 0xFFFF.
        out.push_back(e ? e->number(0) * 1000 + e->number(1) : 0xFFFF);
    }
    return out;
}

TEST(WriteOpener, BumpingPageNumbers) {
    TempFile file(numberedChain(ByteOrder::Big, {{0, 3}, {5, 0}, {2, 3}}));
    TiffStream stream;
    // The stream is filled by hand, without the opener, so the byte order has to match the
    // big-endian chain built above.
    stream.byteOrder = 'M';
    stream.handle = hostOpen(file.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_WRITE);
    ASSERT_GE(stream.handle, 0);
    const DumpedFile before = dumpFile(file.read());
    // With the end of the file as the limit, all three IFDs lie wholly before it and may be
    // changed.
    const uint32_t limit = uint32_t(file.read().size());
    uint32_t next = 0;
    // Adds 1 to the page and 1 to the count, so (0, 3) becomes (1, 4), read back below as 1004.
    // The next link is handed out so that a caller can walk the chain.
    ASSERT_EQ(bumpPageNumber(stream, before.ifds[0].offset, limit, 1, 1, next), FLT_OK);
    EXPECT_EQ(next, before.ifds[0].next);
    // A page count of 0 stays 0.
    ASSERT_EQ(bumpPageNumber(stream, before.ifds[1].offset, limit, 1, 1, next), FLT_OK);
    // Negative sums stop at 0.
    ASSERT_EQ(bumpPageNumber(stream, before.ifds[2].offset, limit, -5, -9, next), FLT_OK);
    // An IFD that would run into the new page is not touched.
    EXPECT_EQ(bumpPageNumber(stream, before.ifds[2].offset, before.ifds[2].offset + 10, 1, 1, next),
              FLT_ERR_FORMAT);
    hostClose(stream.handle);
    EXPECT_EQ(pageNumbers(file.read()), (std::vector<uint32_t>{1004, 6000, 0}));
}

TEST(WriteOpener, APageNumberOfAnotherTypeIsLeftAlone) {
    // PageNumber is written as LONGs here, a type the renumbering must not touch even though the
    // appended page changes the total.
    TempFile file(numberedChain(ByteOrder::Little, {{0, 1}}, Type::Long));
    const RowPicture picture = makePicture(4, 2, 8);
    SaveRig call(file.path(), picture, FMT_TIF);
    call.page(2);
    const std::vector<uint8_t> before = file.read();
    ASSERT_EQ(call.run(), FLT_OK);
    const std::vector<uint8_t> after = file.read();
    const DumpedFile dumped = dumpFile(after);
    ASSERT_EQ(dumped.ifds.size(), 2u);
    // Compares the raw bytes of the entry's values, so a rewrite in any form would show.
    EXPECT_EQ(dumped.ifds[0].find(297)->bytes, dumpFile(before).ifds[0].find(297)->bytes);
}

TEST(WriteOpener, AFileThatCannotBeOpenedForWritingIsNotReplaced) {
    TempFile file(numberedChain(ByteOrder::Little, {{0, 1}}));
    const std::vector<uint8_t> before = file.read();
    SaveRig call(file.path(), makePicture(4, 2, 8), FMT_TIF);
    call.page(2);
    // Makes the first open fail. The plan is set after the file has been built and read, so that
    // the save is what meets it.
    kernelPlanFault(KERNEL_FAULT_OPEN, 1);
    EXPECT_EQ(call.run(), FLT_ERR_OPEN);
    // Clears the plan, which would otherwise stay in force for whatever runs next.
    kernelPlanFault(KERNEL_FAULT_NONE, 0);
    EXPECT_EQ(file.read(), before);
}

TEST(WriteOpener, AppendingToALoopingChainEndsIt) {
    // Pages 1 -> 2 -> 3 -> 1.
    TiffBuilder b(ByteOrder::Little);
    // All three IFDs are added before any is filled, so the references must stay valid while the
    // builder grows.
    IfdBuilder& p1 = b.addIfd();
    IfdBuilder& p2 = b.addIfd();
    IfdBuilder& p3 = b.addIfd();
    p1.add(256, Type::Short, {1}).add(297, Type::Short, {0, 3});
    p2.add(256, Type::Short, {1}).add(297, Type::Short, {1, 3});
    p3.add(256, Type::Short, {1}).add(297, Type::Short, {2, 3});
    p3.linkTo(p1);
    TempFile file(b.build());
    SaveRig call(file.path(), makePicture(4, 2, 8), FMT_TIF);
    call.page(2);
    ASSERT_EQ(call.run(), FLT_OK);
    const DumpedFile dumped = dumpFile(file.read());
    // Three old pages and the new one: the link from page 3 back to page 1 now leads to the
    // appended page, whose own link is 0.
    ASSERT_EQ(dumped.ifds.size(), 4u);
    EXPECT_EQ(dumped.ifds[3].next, 0u);
    // Each old count goes from 3 to 4 while the page numbers stay, and the new page is number 3,
    // counted from 0.
    EXPECT_EQ(pageNumbers(file.read()), (std::vector<uint32_t>{4, 1004, 2004, 3004}));
}

TEST(WriteOpener, PlacementInTheStream) {
    TempFile file(numberedChain(ByteOrder::Big, {{0, 3}, {1, 3}, {2, 3}}));
    const DumpedFile chain = dumpFile(file.read());
    // Pages count from 1. Inserting at 2 leaves one page before and links to the old page 2, while
    // replacing 2 links past it to page 3 and keeps the total. Replacing page 9 of 3 turns into an
    // append.
    struct Case {
        int32_t page;
        uint32_t options;
        uint32_t pagesBefore, pageTotal, next;
        bool renumber;
    } cases[] = {
        {2, 0, 3, 4, 0, true},
        {2, OPT_INSERT_PAGE, 1, 4, chain.ifds[1].offset, true},
        {1, OPT_INSERT_PAGE, 0, 4, chain.ifds[0].offset, true},
        {2, OPT_REPLACE_PAGE, 1, 3, chain.ifds[2].offset, false},
        {3, OPT_REPLACE_PAGE, 2, 3, 0, false},
        {9, OPT_REPLACE_PAGE, 3, 4, 0, true},
        {2, OPT_INSERT_PAGE | OPT_NO_PAGE_NUMBERS, 1, 4, chain.ifds[1].offset, false},
    };
    // The cases can share one file because opening leaves the chain as it was, so each starts from
    // the same three pages.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " / " + std::to_string(c.options));
        TiffStream stream;
        PagePlan plan;
        const OpenRequest request{file.c_str(), c.options, c.page, 0, 42};
        ASSERT_EQ(openForWrite(request, stream, plan), FLT_OK);
        // A successful open hands the handle to the caller, who has to close it before the next
        // case opens the file.
        hostClose(stream.handle);
        EXPECT_EQ(stream.byteOrder, 'M');
        EXPECT_EQ(stream.pagesBefore, c.pagesBefore);
        EXPECT_EQ(stream.pageTotal, c.pageTotal);
        EXPECT_EQ(stream.nextIfdLink, c.next);
        EXPECT_EQ(plan.renumber, c.renumber);
        EXPECT_FALSE(plan.newFile);
        // TIFF wants an IFD to begin on a word boundary, so the end position is even whatever the
        // file's length was.
        EXPECT_EQ(stream.endPos % 2, 0u);
        EXPECT_EQ(stream.entryPos, stream.endPos);
        EXPECT_EQ(plan.ifdPosition, stream.endPos);
    }
    // Nothing was linked by opening alone.
    EXPECT_EQ(dumpFile(file.read()).ifds.size(), 3u);
}

}  // namespace
}  // namespace testkit
