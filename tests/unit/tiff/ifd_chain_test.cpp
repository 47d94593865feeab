#include <gtest/gtest.h>

#include "host/file_io.h"
#include "kernel/kernel_diagnostics.h"
#include "tiff/byte_order.h"
#include "tiff_file.h"

namespace testkit {
namespace {

// A chain of n IFDs of one entry each; the entry's value is the page number.
void addPages(TiffBuilder& b, int n) {
    for (int i = 1; i <= n; ++i) b.addIfd().add(297, Type::Short, {i, 0});
}

// The value of the page-number entry of the stream's current IFD.
uint32_t pageTagAt(OpenedTiff& tiff) {
    uint8_t entry[12];
    if (readAt(tiff.stream.handle, tiff.stream.entryPos, entry, 12) != FLT_OK) return 0;
    return load16(entry + 8, tiff.stream.bigEndian());
}

TEST(IfdChain, WalksToTheWantedPageOrTheLast) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        TiffBuilder b(order);
        addPages(b, 3);
        OpenedTiff tiff(b);
        for (uint32_t wanted : {0u, 1u, 2u, 3u, 5u, 0xFFFFFFFFu}) {
            uint32_t page = wanted;
            ASSERT_EQ(tiff.walk(page), FLT_OK);
            const uint32_t expected = wanted < 1 ? 1 : wanted > 3 ? 3 : wanted;
            EXPECT_EQ(page, expected) << wanted;
            EXPECT_EQ(pageTagAt(tiff), expected) << wanted;
        }
    }
}

TEST(IfdChain, FirstPageNeedsNoLink) {
    TiffBuilder b;
    b.addIfd().add(297, Type::Short, {1, 0}).nextIfd(0xFFFFFF00u);
    OpenedTiff tiff(b);
    kernelResetCounters();
    uint32_t page = 1;
    ASSERT_EQ(seekToPage(tiff.stream, page), FLT_OK);
    KernelCounters counters;
    kernelGetCounters(&counters);
    EXPECT_EQ(counters.reads, 0u);
}

TEST(IfdChain, EndsAtSmallLinksLoopsAndIfdsThatDoNotFit) {
    struct Case {
        const char* name;
        void (*make)(TiffBuilder&);
        uint32_t lastPage;
    } cases[] = {
        {"link 1..7", [](TiffBuilder& b) { b.addIfd().add(297, Type::Short, {1, 0}).nextIfd(7); }, 1},
        {"self loop", [](TiffBuilder& b) {
             IfdBuilder& first = b.addIfd();
             first.add(297, Type::Short, {1, 0});
             first.linkTo(first);
         }, 1},
        {"loop to the first", [](TiffBuilder& b) {
             addPages(b, 3);
             b.ifd(2).linkTo(b.ifd(0));
         }, 3},
        {"loop to the middle", [](TiffBuilder& b) {
             addPages(b, 4);
             b.ifd(3).linkTo(b.ifd(1));
         }, 4},
        {"IFD past the end", [](TiffBuilder& b) {
             addPages(b, 2);
             b.ifd(1).entryCountOverride(500);
         }, 1},
        {"link past the end of the file", [](TiffBuilder& b) {
             addPages(b, 5);
             b.ifd(4).nextIfd(0x00FFFFF0u);
         }, 5},
        {"link above 0x7FFFFFFF", [](TiffBuilder& b) {
             addPages(b, 5);
             b.ifd(4).nextIfd(0x80000010u);
         }, 5},
        {"link to an IFD the file ends inside", [](TiffBuilder& b) {
             addPages(b, 5);
             b.ifd(4).nextIfd(uint32_t(b.build().size()) - 3);
         }, 5},
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        c.make(b);
        // Every page asked for counts the same pages; one beyond the last
        // gives the last.
        for (uint32_t wanted : {1u, c.lastPage, 1000u}) {
            OpenedTiff tiff(b);
            uint32_t page = wanted, total = 0;
            ASSERT_EQ(tiff.walk(page, &total), FLT_OK) << c.name;
            EXPECT_EQ(total, c.lastPage) << c.name << ", page " << wanted;
            EXPECT_EQ(page, wanted < c.lastPage ? wanted : c.lastPage) << c.name;
            EXPECT_EQ(pageTagAt(tiff), page) << c.name;
        }
    }
}

// A chain 1 -> 2 -> 3 -> 1 has three pages whichever page is asked for.
TEST(IfdChain, ALoopCountsTheSameFromEveryPage) {
    TiffBuilder b;
    addPages(b, 3);
    b.ifd(2).linkTo(b.ifd(0));
    for (uint32_t wanted = 1; wanted <= 4; ++wanted) {
        OpenedTiff tiff(b);
        uint32_t page = wanted, total = 0;
        ASSERT_EQ(tiff.walk(page, &total), FLT_OK);
        EXPECT_EQ(total, 3u) << "page " << wanted;
        EXPECT_EQ(page, wanted < 3 ? wanted : 3) << "page " << wanted;
    }
}

// Each step of the walk is one seek and one read.
TEST(IfdChain, EachStepIsOneSeekAndOneRead) {
    TiffBuilder b;
    addPages(b, 50);
    OpenedTiff tiff(b);
    kernelResetCounters();
    uint32_t page = 50;
    ASSERT_EQ(seekToPage(tiff.stream, page), FLT_OK);
    KernelCounters counters;
    kernelGetCounters(&counters);
    EXPECT_EQ(page, 50u);
    EXPECT_LE(counters.reads, 50u);
    EXPECT_LE(counters.seeks, 50u);
}

// The set of visited IFDs outgrows its inline room on a long chain; when
// it cannot grow the walk fails with FLT_ERR_NOMEM, never with another page.
TEST(IfdChain, AVisitedSetThatCannotGrowFailsTheWalk) {
    TiffBuilder b;
    addPages(b, 40);
    OpenedTiff tiff(b);
    kernelPlanFault(KERNEL_FAULT_ALLOC, 1);
    uint32_t page = 40;
    EXPECT_EQ(seekToPage(tiff.stream, page), FLT_ERR_NOMEM);
    kernelPlanFault(KERNEL_FAULT_NONE, 0);
    EXPECT_EQ(tiff.stream.ifdOffset, b.offsetOf(b.ifd(0)));
}

TEST(IfdChain, LongChainsAndLongLoopsEnd) {
    // More IFDs than the walk keeps inline, then a link back to the start.
    TiffBuilder b;
    addPages(b, 300);
    b.ifd(299).linkTo(b.ifd(0));
    OpenedTiff tiff(b);
    KernelCounters before, after;
    kernelGetCounters(&before);
    uint32_t page = 65535;
    ASSERT_EQ(tiff.walk(page), FLT_OK);
    kernelGetCounters(&after);
    EXPECT_EQ(page, 300u);
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
    EXPECT_EQ(pageTagAt(tiff), 300u);
}

// A file that really ends inside the first IFD has one page; a read or a
// seek that the host fails inside the file fails the walk.
TEST(IfdChain, AFileEndingEarlyEndsTheChainAndHostFailuresFailTheWalk) {
    TiffBuilder b;
    addPages(b, 2);
    b.truncateAt(b.offsetOf(b.ifd(0)) + 2 + 12 + 2);  // link of the first IFD cut
    OpenedTiff cut(b);
    uint32_t page = 2;
    EXPECT_EQ(cut.walk(page), FLT_OK);
    EXPECT_EQ(page, 1u);

    TiffBuilder whole;
    addPages(whole, 3);
    for (KernelFaultKind kind : {KERNEL_FAULT_READ, KERNEL_FAULT_SEEK}) {
        OpenedTiff tiff(whole);
        kernelPlanFault(kind, 2);
        page = 3;
        EXPECT_EQ(seekToPage(tiff.stream, page), kind == KERNEL_FAULT_READ ? FLT_ERR_READ : FLT_ERR_SEEK);
        kernelPlanFault(KERNEL_FAULT_NONE, 0);
    }
}

}  // namespace
}  // namespace testkit
