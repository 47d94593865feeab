// fltSave's checks, in the order the host sees them, before any file is
// touched; the row callbacks' contract (conversion flags, endRows after the
// file is closed, on every exit after beginRows); and the JBIG path without
// its sibling.
#include <gtest/gtest.h>

#include <vector>

#include "frame/entry_points.h"
#include "frame/module_state.h"
#include "host/format_codes.h"
#include "host/records.h"
#include "kernel/kernel_diagnostics.h"
#include "support/host_rig.h"
#include "support/ifd_dump.h"
#include "support/save_rig.h"
#include "tiff/tiff_codes.h"

namespace testkit {
namespace {

// Ten bytes that are no TIFF header. A refused call must leave exactly these, so even a truncation
// or a single written byte shows.
const std::vector<uint8_t> kOldFile = {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'};

// Each case names the status of the first check that must fail, for page 2 of an existing file.
TEST(SaveDriver, RefusedRequestsLeaveTheFileUntouched) {
    struct Case {
        const char* name;
        int32_t format;
        int32_t depth;
        int32_t width, height, perspective;
        Status status;
    } cases[] = {
        {"unknown format", 5, 8, 4, 4, 0, FLT_ERR_PARAMETER},
        {"format 141", FMT_TIF_UNKNOWN, 8, 4, 4, 0, FLT_ERR_PARAMETER},
        {"depth 9", FMT_TIF, 9, 4, 4, 0, FLT_ERR_BITS_PER_PIXEL},
        {"depth 0", FMT_TIF, 0, 4, 4, 0, FLT_ERR_BITS_PER_PIXEL},
        {"CMYK at 16", FMT_TIF_CMYK_LZW, 16, 4, 4, 0, FLT_ERR_BITS_PER_PIXEL},
        {"YCbCr at 32", FMT_TIF_YCC, 32, 4, 4, 0, FLT_ERR_BITS_PER_PIXEL},
        {"Exif YCbCr at 32", FMT_TIF_EXIF_YCC, 32, 4, 4, 0, FLT_ERR_BITS_PER_PIXEL},
        {"Exif turned sideways", FMT_TIF_EXIF, 8, 4, 4, 5, FLT_ERR_PARAMETER},
        {"width 0", FMT_TIF, 8, 0, 4, 0, FLT_ERR_RANGE},
        {"height 0", FMT_TIF, 8, 4, 0, 0, FLT_ERR_RANGE},
        {"width before perspective", FMT_TIF_EXIF, 8, 0, 4, 5, FLT_ERR_PARAMETER},
        {"a row beyond a host block", FMT_TIF, 64, 0x7FFFFFF0, 1, 0, FLT_ERR_NOMEM},
    };
    // The case with both width 0 and perspective 5 expects the status of the perspective, not
    // FLT_ERR_RANGE, so it pins which check answers first. In the last case a row would need
    // 0x7FFFFFF0 * 8 bytes, about 17 GB, which no longer fits in 32 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(kOldFile, "old.bin");
        // A depth outside 1 to 64 cannot describe a test picture, so 8 is used to build it and the
        // bad depth goes into the request alone.
        RowPicture picture = makePicture(4, 4, c.depth >= 1 && c.depth <= 64 ? c.depth : 8);
        SaveRig call(file.path(), picture, c.format);
        call.depth(c.depth).page(2);
        // The sizes are changed after the rig is built, so the picture itself stays 4 by 4 and the
        // huge width costs no memory.
        call.bitmap().width = c.width;
        call.bitmap().height = c.height;
        call.bitmap().viewPerspective = c.perspective;
        EXPECT_EQ(call.run(), c.status);
        // No callback may run before the checks are through: the host would otherwise have begun a
        // conversion for a request that is refused.
        EXPECT_EQ(call.calls().beginRows, 0);
        EXPECT_EQ(file.read(), kOldFile);
    }
}

TEST(SaveDriver, RefusedRequestRecords) {
    TempFile file(kOldFile, "old.bin");
    RowPicture picture = makePicture(4, 4, 8);
    {
        SaveRig call(file.path(), picture, FMT_TIF);
        call.setup().bitmap = nullptr;
        EXPECT_EQ(call.run(), FLT_ERR_NO_BITMAP);
        // Each pointer is put back before the next one is cleared, so every call has exactly one
        // fault and its status can come from that fault alone.
        call.setup().bitmap = &call.bitmap();
        call.setup().fileName = nullptr;
        EXPECT_EQ(call.run(), FLT_ERR_NO_FILENAME);
        call.setup().fileName = file.c_str();
        call.setup().getRow = nullptr;
        EXPECT_EQ(call.run(), FLT_ERR_PARAMETER);
    }
    EXPECT_EQ(fltSave(nullptr), FLT_ERR_PARAMETER);
    const uint8_t data[1] = {};
    // Type 12 values are doubles of 8 bytes, so 0x10000001 of them make 0x80000008 bytes, more
    // than a signed 32-bit size can hold. The refusal must come from the count alone, as only one
    // byte stands behind the pointer.
    TagNode huge{700, 12, 0x10000001, data, nullptr};
    SaveRig call(file.path(), picture, FMT_TIF);
    call.extraTags(&huge);
    EXPECT_EQ(call.run(), FLT_ERR_PARAMETER);
    // The paths still to come answer that they cannot write the format.
    for (int32_t format : {int32_t(FMT_TIF_MH), int32_t(FMT_TIF_G4), int32_t(FMT_TIF_G4_VARIANT)}) {
        SaveRig later(file.path(), makePicture(4, 4, 1), format);
        EXPECT_EQ(later.run(), FLT_ERR_COMPRESSION);
    }
    // One comparison at the end covers all the calls above, since they share the file.
    EXPECT_EQ(file.read(), kOldFile);
}

// The flags are recorded twice because they may grow between beginRows and the rows:
// CONV_SAME_DEPTH is expected only in the second reading. In the table it goes with 24-bit pages
// of colour order 1, while order 0 gets none. CMYK asks for CONV_BGR even when the bitmap is gray.
TEST(SaveDriver, TheCallbacksGetTheConversionFlagsTheFormatNeeds) {
    struct Case {
        const char* name;
        int32_t format, depth, colorOrder;
        uint32_t atBegin, atRows;
    } cases[] = {
        {"palette", FMT_TIF, 8, 1, 0, 0},
        {"RGB", FMT_TIF, 24, 0, 0, 0},
        {"RGB at the bitmap's depth, colour order 1", FMT_TIF, 24, 1, 0, CONV_SAME_DEPTH},
        {"16-bit", FMT_TIF, 16, 1, CONV_BGR, CONV_BGR},
        {"16-bit gray", FMT_TIF, 16, 2, CONV_DEEP_GRAY, CONV_DEEP_GRAY},
        {"CMYK", FMT_TIF_CMYK, 24, 0, CONV_BGR, CONV_BGR},
        {"CMYK of gray", FMT_TIF_CMYK, 24, 2, CONV_BGR, CONV_BGR},
        {"YCbCr", FMT_TIF_YCC, 24, 1, CONV_BGR, CONV_BGR | CONV_SAME_DEPTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file("flags.tif");
        RowPicture picture = makePicture(5, 3, c.depth);
        picture.colorOrder = c.colorOrder;
        SaveRig call(file.path(), picture, c.format);
        ASSERT_EQ(call.run(), FLT_OK);
        EXPECT_EQ(call.calls().flagsAtBegin, c.atBegin);
        EXPECT_EQ(call.calls().flagsAtRows, c.atRows | c.atBegin);
        EXPECT_EQ(call.calls().depthAsked, c.depth);
        // For gray bitmaps in the plain format the save also fills in the range of bits used: at
        // depth 16, lowBit 0 and highBit 15.
        if (c.colorOrder == 2 && c.format == int32_t(FMT_TIF)) {
            EXPECT_EQ(call.bitmap().lowBit, 0);
            EXPECT_EQ(call.bitmap().highBit, c.depth - 1);
        }
    }
}

TEST(SaveDriver, EndRowsComesOnceAfterTheFileIsClosed) {
    // 1 lets the save go on; 0 and -5 stand for a callback that stops it, and the save must return
    // that value unchanged. Even then endRows is expected once, so the host can release what
    // beginRows set up.
    for (const int32_t begin : {1, 0, -5}) {
        SCOPED_TRACE(begin);
        TempFile file("order.tif");
        SaveRig call(file.path(), makePicture(5, 3, 8), FMT_TIF);
        call.failBeginRows(begin);
        EXPECT_EQ(call.run(), begin == 1 ? FLT_OK : begin);
        EXPECT_EQ(call.calls().beginRows, 1);
        EXPECT_EQ(call.calls().endRows, 1);
        // One handle fewer at endRows than at beginRows: the output file was open at the first
        // call and closed before the second.
        EXPECT_EQ(call.calls().openHandlesAtEnd + 1, call.calls().openHandlesAtBegin);
        EXPECT_EQ(call.calls().rowsFetched.size(), begin == 1 ? 3u : 0u);
    }
}

// The JBIG sibling writes the strip of a one-bit page; without the sibling,
// or for a page it refuses, the page is never linked into an existing file
// (a new file keeps the IFD, as it has no old pages to lose).
TEST(SaveDriver, JbigPagesGoThroughTheSibling) {
    // The test holds with or without the sibling; only the expected statuses and the checks on the
    // strip differ.
    const bool sibling = jbigSibling().save != nullptr;
    TempFile file("jbig.tif");
    SaveRig first(file.path(), makePicture(37, 9, 1), FMT_TIF_JBIG);
    const Status created = first.run();
    EXPECT_EQ(created, sibling ? FLT_OK : FLT_ERR_NO_JBIG_CODEC);
    const DumpedFile dumped = dumpFile(file.read());
    // Also true when the codec is missing: the call reports the error, yet the new file holds one
    // parsable IFD that names JBIG as its compression.
    ASSERT_EQ(dumped.ifds.size(), 1u);
    EXPECT_EQ(dumped.ifds[0].find(tiff::kCompression)->field, uint32_t(tiff::kJbig));
    if (sibling) {
        EXPECT_GT(dumped.ifds[0].find(tiff::kStripByteCounts)->field, 0u);
        EXPECT_EQ(first.calls().rowsFetched.size(), 9u);  // by the sibling, through the callbacks
    }

    const std::vector<uint8_t> before = file.read();
    // Page 2 with 8 bits per pixel fails either way, with a sibling because of the depth and
    // without one because there is no codec.
    SaveRig refused(file.path(), makePicture(5, 3, 8), FMT_TIF_JBIG);
    refused.page(2);
    EXPECT_EQ(refused.run(), sibling ? FLT_ERR_BITS_PER_PIXEL : FLT_ERR_NO_JBIG_CODEC);
    const std::vector<uint8_t> after = file.read();
    ASSERT_GT(after.size(), before.size());
    // The file has grown, but its old bytes are an unchanged prefix. Linking a page means
    // overwriting the last IFD's link, so this shows the link was never set, and a reader still
    // finds one page.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(dumpFile(after).ifds.size(), 1u);
}

TEST(SaveDriver, PeakAllocationStaysBelowAMegabyteWhateverTheSize) {
    struct Case {
        int32_t format, depth, width, height;
    } cases[] = {
        {FMT_TIF, 64, 20000, 3},   {FMT_TIF_CMYK, 64, 20000, 3}, {FMT_TIF_YCC, 24, 20000, 3},
        {FMT_TIF, 8, 20000, 400},  {FMT_TIF, 1, 200, 300000},   {FMT_TIF, 8, 1, 300000},
        {FMT_TIF_PACKBITS, 64, 20000, 3}, {FMT_TIF_CMYK_PACKBITS, 64, 20000, 3},
        {FMT_TIF_LZW, 64, 20000, 3},      {FMT_TIF_CMYK_LZW, 64, 20000, 3},
        {FMT_TIF_PACKBITS, 1, 200, 300000}, {FMT_TIF_LZW, 8, 1, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TempFile file("big.tif");
        SaveRig call(file.path(), makePicture(c.width, c.height, c.depth), c.format);
        // Reset just before the call, so that peaks from building the picture or from earlier
        // cases do not count.
        kernelResetCounters();
        ASSERT_EQ(call.run(), FLT_OK);
        KernelCounters counters{};
        kernelGetCounters(&counters);
        // Subtracting what is still live leaves the memory the save used only while running. The
        // 20000 by 400 page alone has 8,000,000 bytes of pixels, so holding a whole image would
        // break the limit of 1,048,576.
        EXPECT_LT(counters.peakBytes - counters.liveBytes, 1u << 20);
    }
    // One row per strip: ten times the strips, the same peak.
    for (const int32_t format : {int32_t(FMT_TIF), int32_t(FMT_TIF_PACKBITS)}) {
        uint64_t peaks[2];
        for (int i = 0; i < 2; ++i) {
            TempFile file("tall.tif");
            SaveRig call(file.path(), makePicture(8200, i == 0 ? 300 : 3000, 8), format);
            kernelResetCounters();
            ASSERT_EQ(call.run(), FLT_OK);
            KernelCounters counters{};
            kernelGetCounters(&counters);
            peaks[i] = counters.peakBytes - counters.liveBytes;
        }
        // Equality, not just a limit: if the peak held anything sized by the number of strips,
        // such as their offsets and counts, 3000 rows would need more than 300.
        EXPECT_EQ(peaks[0], peaks[1]) << formatName(uint32_t(format));
    }
}

}  // namespace
}  // namespace testkit
