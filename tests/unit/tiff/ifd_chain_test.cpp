#include <gtest/gtest.h>

#include "kernel/kernel_diagnostics.h"
#include "kernel/kernel_diagnostics.h"
#include "tiff/byte_order.h"
#include "tiff_file.h"

namespace testkit {
namespace {

// A chain of n IFDs of one entry each; the entry's value is the page number.
void addPages(TiffBuilder& b, int n) {
    for (int i = 1; i <= n; ++i) b.addIfd().add(297, Type::Short, {i, 0});
}

// The value of the page-number entry of the IFD the stream is at.
uint32_t pageTagAt(OpenedTiff& tiff) {
    uint8_t entry[12];
    if (!readExact(tiff.stream.handle, entry, 12)) return 0;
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
    uint32_t entryPos = tiff.stream.ifdOffset + 2;
    ASSERT_EQ(seekToPage(tiff.stream, page, entryPos), FLT_OK);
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
    };
    for (const Case& c : cases) {
        TiffBuilder b;
        c.make(b);
        OpenedTiff tiff(b);
        uint32_t page = 1000;
        ASSERT_EQ(tiff.walk(page), FLT_OK) << c.name;
        EXPECT_EQ(page, c.lastPage) << c.name;
        EXPECT_EQ(pageTagAt(tiff), c.lastPage) << c.name;
    }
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

TEST(IfdChain, ReadFailuresAreReported) {
    TiffBuilder b;
    addPages(b, 2);
    b.truncateAt(b.offsetOf(b.ifd(0)) + 2 + 12 + 2);  // link of the first IFD cut
    OpenedTiff tiff(b);
    uint32_t page = 2;
    EXPECT_EQ(tiff.walk(page), FLT_ERR_READ);
    EXPECT_EQ(tiff.stream.ifdOffset, b.offsetOf(b.ifd(0)));
}

}  // namespace
}  // namespace testkit
