// Putting real strip values into a page's IFD after its strips are
// written, and the reduced IFD of a page a sibling writes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/file_writer.h"
#include "host/host_kernel.h"
#include "meta/comment_catalogue.h"
#include "save/page_kind.h"
#include "save/strip_finalisation.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/tiff_builder.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

using namespace tiff;

// Two pages; the second's strip arrays sit at offset 1000 and hold
// provisional values; a strip of one page with a provisional count.
std::vector<uint8_t> twoPages(ByteOrder order, uint32_t strips) {
    TiffBuilder b(order);
    b.addIfd().add(256, Type::Long, {1}).add(kStripOffsets, Type::Long, {8})
        .add(kStripByteCounts, Type::Long, {77});
    IfdBuilder& second = b.addIfd();
    second.add(256, Type::Long, {1});
    if (strips == 1) {
        // A single LONG fits the entry's own 4-byte value field, so there is no array here. 2000
        // and 999 differ from the values the tests write, so a changed field shows.
        second.add(kStripOffsets, Type::Long, {2000}).add(kStripByteCounts, Type::Long, {999});
    } else {
        // Three LONGs take 12 bytes and need arrays outside the IFD: the offsets fill 1000 to 1011
        // and the counts follow from 1012 to 1023.
        second.add(kStripOffsets, Type::Long, {1, 1, 1}).valuesAt(1000)
            .add(kStripByteCounts, Type::Long, {1, 1, 1}).valuesAt(1012);
    }
    std::vector<uint8_t> bytes = b.build();
    // Only ever grows the file, so that the single strip's offset of 2000 lies inside it.
    bytes.resize(std::max<size_t>(bytes.size(), 2100), 0);
    return bytes;
}

TEST(StripFinalisation, RealOffsetsAndCountsGoIntoThePagesArrays) {
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        TempFile file(twoPages(order, 3));
        // The IFD's position depends on how the builder lays out the file, so it is read from a
        // dump and not assumed.
        const DumpedFile before = dumpFile(file.read());
        const int32_t handle = hostOpen(file.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_WRITE);
        const uint32_t counts[3] = {100, 50, 75};
        EXPECT_EQ(finaliseStrips(handle, counts, 3, before.ifds[1].offset), FLT_OK);
        hostClose(handle);
        const DumpedFile after = dumpFile(file.read());
        const DumpedEntry* offsets = after.ifds[1].find(kStripOffsets);
        const DumpedEntry* byteCounts = after.ifds[1].find(kStripByteCounts);
        // The first strip starts where the counts array ends, 1012 + 3 * 4 = 1024. Each later one
        // adds the counts before it: 1024 + 100 = 1124, then 1124 + 50 = 1174.
        EXPECT_EQ(offsets->number(0), 1024u);
        EXPECT_EQ(offsets->number(1), 1124u);
        EXPECT_EQ(offsets->number(2), 1174u);
        EXPECT_EQ(byteCounts->number(0), 100u);
        EXPECT_EQ(byteCounts->number(2), 75u);
        // The first page is not touched.
        EXPECT_EQ(after.ifds[0].find(kStripByteCounts)->number(), 77u);
    }
}

// With one strip the count is replaced and the offset already in the entry stays, which is why
// 2000 must survive beside the new 4321.
TEST(StripFinalisation, OneStripGetsItsCountInTheEntry) {
    TempFile file(twoPages(ByteOrder::Big, 1));
    const DumpedFile before = dumpFile(file.read());
    int32_t handle = hostOpen(file.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_WRITE);
    const uint32_t count[1] = {4321};
    EXPECT_EQ(finaliseStrips(handle, count, 1, before.ifds[1].offset), FLT_OK);
    // IFD position 0 stands for the first IFD.
    const uint32_t first[1] = {55};
    EXPECT_EQ(finaliseStrips(handle, first, 1, 0), FLT_OK);
    hostClose(handle);
    const DumpedFile after = dumpFile(file.read());
    EXPECT_EQ(after.ifds[1].find(kStripByteCounts)->number(), 4321u);
    EXPECT_EQ(after.ifds[1].find(kStripOffsets)->number(), 2000u);
    EXPECT_EQ(after.ifds[0].find(kStripByteCounts)->number(), 55u);

    // Twenty 'x' bytes hold no byte order mark, so position 0 cannot be resolved to a first IFD.
    TempFile notTiff(std::vector<uint8_t>(20, 'x'));
    handle = hostOpen(notTiff.c_str(), HOST_OPEN_READ_WRITE, HOST_MODE_WRITE);
    EXPECT_EQ(finaliseStrips(handle, count, 1, 0), FLT_NOT_RECOGNISED);
    hostClose(handle);
}

TEST(StripFinalisation, TheReducedIfd) {
    CommentStore store;
    // Zeroing leaves the other comment pointers null, so the artist is the one comment that can
    // add an entry.
    std::memset(&store, 0, sizeof store);
    const uint8_t artist[10] = {'S', 'o', 'm', 'e', 'b', 'o', 'd', 'y', '!', 0};
    for (const bool withArtist : {false, true}) {
        store.data[CMT_ARTIST] = withArtist ? artist : nullptr;
        // The length stays 10 in both passes, terminating zero included. The null pointer alone
        // must therefore keep the entry out.
        store.length[CMT_ARTIST] = 10;
        TempFile file;
        const int32_t handle = hostOpen(file.c_str(), HOST_OPEN_CREATE, HOST_MODE_WRITE);
        TiffStream stream;
        stream.handle = handle;
        stream.version = 42;
        stream.pageKind = PAGE_NEW_FILE;
        stream.pageTotal = 1;
        FileWriter out(handle, false);
        ASSERT_EQ(writePrivateIfd(stream, out, 34710, &store, nullptr), FLT_OK);
        hostClose(handle);
        const std::vector<uint8_t> bytes = file.read();
        const DumpedFile dumped = dumpFile(bytes);
        ASSERT_EQ(dumped.ifds.size(), 1u);
        const DumpedIfd& ifd = dumped.ifds[0];
        // TIFF wants the entries in ascending tag order, so the artist's 315 comes after 297.
        std::vector<uint16_t> tags = {254, 259, 273, 279, 297};
        if (withArtist) tags.push_back(315);
        EXPECT_EQ(ifd.tags(), tags);
        EXPECT_EQ(ifd.find(kCompression)->number(), 34710u);
        // The strip is not written yet at this point, so its count is still 0.
        EXPECT_EQ(ifd.find(kStripByteCounts)->number(), 0u);
        // 8 bytes of file header, a 2-byte entry count, 12 bytes an entry and the 4-byte next
        // link: 74 with five tags, 86 with six.
        const uint32_t afterIfd = 8 + 2 + 12 * uint32_t(tags.size()) + 4;
        if (withArtist) {
            EXPECT_EQ(ifd.find(kArtist)->field, afterIfd);
        }
        // The artist's 10 bytes sit between the IFD and the strip, which then starts at 86 + 10 =
        // 96. Without them it starts at 74.
        EXPECT_EQ(ifd.find(kStripOffsets)->number(), afterIfd + (withArtist ? 10 : 0));
        // The writer must stop exactly at the offset the entry promises, since the strip's bytes
        // are to follow from there.
        EXPECT_EQ(out.position(), afterIfd + (withArtist ? 10 : 0));
    }
}

}  // namespace
}  // namespace testkit
